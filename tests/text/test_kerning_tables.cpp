// FontFreeType's kerning checked against the font's own 'kern' table, dumped
// independently by fontTools (ttx), and scaled the way FreeType documents it.
#include "talp/text/FontFreeType.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace talp;

namespace {

constexpr const char* kKernedFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The ttx command line, or empty when neither the tool nor its Python module is installed.
std::string ttxCommand()
{
    if (std::system("command -v ttx >/dev/null 2>&1") == 0) return "ttx";
    if (std::system("/usr/bin/python3 -c 'import fontTools.ttx' >/dev/null 2>&1") == 0)
        return "/usr/bin/python3 -m fontTools.ttx";
    return std::string();
}

struct KernDump
{
    bool ok = false;
    int unitsPerEm = 0;
    std::map<std::pair<char16_t, char16_t>, int> pairs; // by character, in font units
    std::map<char16_t, std::string> glyphOf;
};

// Reads the dump line by line: the head's units per em, the Windows Unicode BMP
// cmap and the horizontal format-0 kern subtables (their values add up).
KernDump parseDump(const std::string& path)
{
    KernDump dump;
    std::ifstream in(path);
    if (!in) return dump;
    static const std::regex unitsRe(R"re(<unitsPerEm value="(\d+)")re");
    static const std::regex cmapStartRe(R"re(<cmap_format_4 platformID="3" platEncID="1")re");
    static const std::regex mapRe(R"re(<map code="0x([0-9a-fA-F]+)" name="([^"]+)")re");
    static const std::regex subtableRe(R"re(<kernsubtable coverage="(\d+)" format="(\d+)")re");
    static const std::regex pairRe(R"re(<pair l="([^"]+)" r="([^"]+)" v="(-?\d+)")re");
    std::vector<std::tuple<std::string, std::string, int>> kerns;
    std::map<std::string, char16_t> charOf;
    bool inCmap = false, inKern = false;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        // Cheap tests first: the dump has tens of thousands of lines.
        const bool isMap = line.find("<map ") != std::string::npos;
        const bool isPair = line.find("<pair ") != std::string::npos;
        if (!isMap && !isPair) {
            if (std::regex_search(line, m, unitsRe)) dump.unitsPerEm = std::stoi(m[1]);
            if (std::regex_search(line, cmapStartRe)) inCmap = true;
        }
        if (inCmap && line.find("</cmap_format_4>") != std::string::npos) inCmap = false;
        if (inCmap && isMap && std::regex_search(line, m, mapRe)) {
            const unsigned long code = std::stoul(m[1], nullptr, 16);
            if (code <= 0xFFFF && !charOf.count(m[2])) charOf[m[2]] = char16_t(code);
        }
        if (!isMap && !isPair && std::regex_search(line, m, subtableRe)) {
            // Horizontal (bit 0), not cross-stream (bit 2), the pair list format.
            const int coverage = std::stoi(m[1]);
            inKern = (coverage & 1) && !(coverage & 4) && std::stoi(m[2]) == 0;
        }
        if (line.find("</kernsubtable>") != std::string::npos) inKern = false;
        if (inKern && isPair && std::regex_search(line, m, pairRe)) kerns.emplace_back(m[1], m[2], std::stoi(m[3]));
    }
    for (const auto& [l, r, v] : kerns) {
        auto a = charOf.find(l), b = charOf.find(r);
        if (a != charOf.end() && b != charOf.end()) dump.pairs[{a->second, b->second}] += v;
    }
    for (const auto& [name, c] : charOf)
        dump.glyphOf[c] = name;
    dump.ok = dump.unitsPerEm > 0 && !dump.pairs.empty();
    return dump;
}

const KernDump& dumpedTables()
{
    static const KernDump dump = [] {
        KernDump d;
        const std::string tool = ttxCommand();
        if (tool.empty()) return d;
        // ttx wants the head table too for the units per em.
        const std::string out = std::string(TALP_TEST_BINARY_DIR) + "/kern-" + std::to_string(getpid()) + ".ttx";
        const std::string cmd =
            tool + " -q -t head -t cmap -t kern -o '" + out + "' '" + kKernedFont + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) d = parseDump(out);
        std::remove(out.c_str());
        return d;
    }();
    return dump;
}

// FreeType's fixed-point helpers: rounding halves away from zero.
long mulFix(long a, long b)
{
    const long s = (a < 0) != (b < 0) ? -1 : 1;
    const long long p = (long long)std::labs(a) * std::labs(b);
    return s * long((p + 0x8000) >> 16);
}
long divFix(long a, long b)
{
    return long((((long long)a << 16) + b / 2) / b);
}
long mulDiv(long a, long b, long c)
{
    const long s = (a < 0) != (b < 0) ? -1 : 1;
    return s * long(((long long)std::labs(a) * std::labs(b) + c / 2) / c);
}

// Grid-fitted kerning in whole pixels for a character size in pixels at 72 dpi:
// scaled by x_scale, damped below 25 ppem, rounded to the pixel.
int expectedKerning(int fontUnits, int size, int unitsPerEm)
{
    const long scaledWidth = long(size) * 64;
    const long xScale = divFix(scaledWidth, unitsPerEm);
    const long ppem = ((scaledWidth + 32) & ~63L) >> 6;
    long k = mulFix(fontUnits, xScale);
    if (ppem < 25) k = mulDiv(k, ppem, 25);
    k = (k + 32) & ~63L;
    return int(k >> 6);
}

bool printable(char16_t c)
{
    return c > 0x20 && c < 0x7F;
}

} // namespace

TEST(KerningTables, FontFreeTypeAgreesWithTheFontsKernTable)
{
    if (ttxCommand().empty()) GTEST_SKIP() << "ttx (fontTools) is not installed";
    const KernDump& dump = dumpedTables();
    ASSERT_TRUE(dump.ok) << "no kern table read from " << kKernedFont;

    // The well-known pairs, then a spread of the printable ones the table lists.
    std::vector<std::pair<char16_t, char16_t>> chosen = {
        {u'A', u'V'}, {u'T', u'o'}, {u'L', u'T'}, {u'V', u'A'}, {u'A', u'A'}};
    for (const auto& p : chosen)
        ASSERT_TRUE(dump.pairs.count(p)) << "the font lost a classic pair";
    size_t step = 0;
    for (const auto& [pair, value] : dump.pairs) {
        if (printable(pair.first) && printable(pair.second) && value != 0 && step++ % 97 == 0) chosen.push_back(pair);
        if (chosen.size() >= 16) break;
    }
    bool positive = false, negative = false;
    for (const auto& p : chosen) {
        positive |= dump.pairs.at(p) > 0;
        negative |= dump.pairs.at(p) < 0;
    }
    EXPECT_TRUE(negative);
    EXPECT_TRUE(positive);
    // And pairs the table does not hold.
    const std::vector<std::pair<char16_t, char16_t>> unlisted = {{u'H', u'H'}, {u'o', u'o'}, {u'1', u'2'}};
    for (const auto& p : unlisted)
        ASSERT_FALSE(dump.pairs.count(p));

    for (int size : {12, 24, 25, 40, 97}) {
        FontFreeType* font = FontFreeType::create(kKernedFont, size, GlyphSet::DYNAMIC, nullptr);
        ASSERT_NE(font, nullptr);
        for (const auto& p : chosen) {
            const std::u16string text{p.first, p.second};
            int count = 0;
            int* kern = font->getHorizontalKernings(text, count);
            ASSERT_NE(kern, nullptr);
            ASSERT_EQ(count, 2);
            EXPECT_EQ(kern[0], 0);
            EXPECT_EQ(kern[1], expectedKerning(dump.pairs.at(p), size, dump.unitsPerEm))
                << "size " << size << " pair " << dump.glyphOf.at(p.first) << " " << dump.glyphOf.at(p.second) << " ("
                << dump.pairs.at(p) << " units)";
            delete[] kern;
        }
        for (const auto& p : unlisted) {
            int count = 0;
            int* kern = font->getHorizontalKernings(std::u16string{p.first, p.second}, count);
            ASSERT_NE(kern, nullptr);
            EXPECT_EQ(kern[1], 0);
            delete[] kern;
        }
        font->release();
    }
}

TEST(KerningTables, KerningsOfALongerTextArePairwise)
{
    if (ttxCommand().empty()) GTEST_SKIP() << "ttx (fontTools) is not installed";
    const KernDump& dump = dumpedTables();
    ASSERT_TRUE(dump.ok);
    FontFreeType* font = FontFreeType::create(kKernedFont, 40, GlyphSet::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    const std::u16string text = u"AVATAR LT To.";
    int count = 0;
    int* kern = font->getHorizontalKernings(text, count);
    ASSERT_NE(kern, nullptr);
    ASSERT_EQ(count, int(text.size()));
    EXPECT_EQ(kern[0], 0);
    for (int i = 1; i < count; ++i) {
        auto it = dump.pairs.find({text[i - 1], text[i]});
        const int expected = it == dump.pairs.end() ? 0 : expectedKerning(it->second, 40, dump.unitsPerEm);
        EXPECT_EQ(kern[i], expected) << "at " << i;
    }
    delete[] kern;
    font->release();
}

// A font answers each text from the pairs it already looked up as it did the first time:
// ASCII pairs in either order, repeated, and pairs beyond ASCII, through both forms.
TEST(KerningTables, KerningsAskedAgainAgreeWithTheTableThroughBothForms)
{
    if (ttxCommand().empty()) GTEST_SKIP() << "ttx (fontTools) is not installed";
    const KernDump& dump = dumpedTables();
    ASSERT_TRUE(dump.ok);
    std::u16string wide;
    for (const auto& [pair, value] : dump.pairs) {
        if (value != 0 && pair.first > 0x7F && pair.first < 0x17F && printable(pair.second)) {
            wide = {pair.first, pair.second, u' ', pair.second, pair.first};
            break;
        }
    }
    ASSERT_FALSE(wide.empty()) << "the font kerns no Latin letter beyond ASCII";
    // An ASCII letter before one beyond ASCII ("V" and U+00E9), then the ASCII pair whose slot
    // of the ASCII table that pair's would be if it were taken for one ("W" and "i"), with
    // another kerning: the first must not be kept where the second is looked up.
    const auto kerningOf = [&](char16_t a, char16_t b) {
        auto it = dump.pairs.find({a, b});
        return it == dump.pairs.end() ? 0 : expectedKerning(it->second, 40, dump.unitsPerEm);
    };
    std::u16string asciiThenWide;
    for (const auto& [pair, value] : dump.pairs) {
        const char16_t next = char16_t(pair.first + 1), folded = char16_t(pair.second - 0x80);
        if (value != 0 && printable(pair.first) && pair.second >= 0xA0 && pair.second < 0x100 && printable(next) &&
            printable(folded) && kerningOf(pair.first, pair.second) != kerningOf(next, folded)) {
            asciiThenWide = {pair.first, pair.second, u' ', next, folded};
            break;
        }
    }
    ASSERT_FALSE(asciiThenWide.empty()) << "the font kerns no ASCII letter before a Latin-1 one";
    const std::vector<std::u16string> texts = {
        asciiThenWide, u"AVATAR LT To.", u".oT TL RATAVA", u"AVATAR LT To.", wide, u"VA AV" + wide, u"", u"A"};
    FontFreeType* font = FontFreeType::create(kKernedFont, 40, GlyphSet::DYNAMIC, nullptr);
    ASSERT_NE(font, nullptr);
    std::vector<int> filled = {99, 99};
    for (int round = 0; round < 2; ++round) {
        for (const std::u16string& text : texts) {
            SCOPED_TRACE("round " + std::to_string(round) + ", text of " + std::to_string(text.size()) + " units");
            int count = -1;
            int* kern = font->getHorizontalKernings(text, count);
            const bool any = font->fillHorizontalKernings(text, filled);
            if (text.empty()) {
                EXPECT_EQ(kern, nullptr);
                EXPECT_FALSE(any);
                EXPECT_TRUE(filled.empty());
                continue;
            }
            ASSERT_NE(kern, nullptr);
            ASSERT_TRUE(any);
            ASSERT_EQ(count, int(text.size()));
            ASSERT_EQ(filled.size(), text.size());
            EXPECT_EQ(kern[0], 0);
            EXPECT_EQ(filled[0], 0);
            for (size_t i = 1; i < text.size(); ++i) {
                auto it = dump.pairs.find({text[i - 1], text[i]});
                const int expected = it == dump.pairs.end() ? 0 : expectedKerning(it->second, 40, dump.unitsPerEm);
                EXPECT_EQ(kern[i], expected) << "at " << i;
                EXPECT_EQ(filled[i], expected) << "at " << i;
            }
            delete[] kern;
        }
    }
    font->release();
}
