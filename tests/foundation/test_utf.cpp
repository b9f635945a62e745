/*
 * Checks the conversions between UTF-8 and UTF-16, the character count and the small character
 * helpers. Valid text, both random and at the edges of the encoding ranges, is converted by
 * StringUtils and by iconv, and the two results must match. The file's helpers carry text between
 * the byte strings iconv works on and the u16string the library uses. Malformed input is first
 * shown to be refused by iconv too, and then the library's failure result and what it leaves in
 * the output are checked. The two directions differ there: a failed utf8ToUtf16 keeps the old
 * output, a failed utf16ToUtf8 empties it.
 */
#include "talp/foundation/StringUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <random>
#include <string>
#include <vector>

using namespace talp;

namespace {

// glibc's iconv as the independent reference; false when it refuses the input.
bool iconvConvert(const char* to, const char* from, const std::string& in, std::string& out)
{
    // iconv_open takes the target encoding first and the source second.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // The worst growth used here is ASCII to UTF-32, one byte to four, so the buffer cannot run
    // out and a failure below means bad input, not lack of room.
    std::string buf(in.size() * 4 + 16, '\0');
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = &buf[0];
    size_t outLeft = buf.size();
    // iconv advances both pointers and lowers both counters as it goes, so what is left of outLeft
    // gives the length written. A sequence cut off at the end of the input also returns -1.
    const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (rc == static_cast<size_t>(-1) || inLeft != 0) return false;
    out.assign(buf.data(), buf.size() - outLeft);
    return true;
}

// Writes the low byte first whatever the host's byte order, to match the "UTF-16LE" name given to
// iconv: 0xD83D becomes 3D D8.
std::string toBytes(const std::u16string& s)
{
    std::string out;
    for (char16_t u : s) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

std::u16string fromBytes(const std::string& b)
{
    std::u16string out;
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        // The casts to uint8_t matter where char is signed: a low byte such as 0xE9 would
        // otherwise be sign-extended and set the whole upper half of the unit.
        out.push_back(static_cast<char16_t>(static_cast<uint8_t>(b[i]) | (static_cast<uint8_t>(b[i + 1]) << 8)));
    }
    return out;
}

// Random well-formed text drawn from every encoding length, without U+0000 (which ends
// the converted text) and without a leading byte-order mark or its swapped form.
std::u16string randomUtf16(std::mt19937& rng, size_t length)
{
    // The encoded length is drawn first and the code point second. Drawing evenly from the full
    // range would give almost nothing but four-byte characters.
    std::uniform_int_distribution<int> range(0, 3);
    std::u16string out;
    // Length counts UTF-16 units, and a surrogate pair pushed last can exceed it by one.
    while (out.size() < length) {
        char32_t cp = 0;
        switch (range(rng)) {
        case 0:
            cp = std::uniform_int_distribution<char32_t>(0x01, 0x7F)(rng);
            break;
        case 1:
            cp = std::uniform_int_distribution<char32_t>(0x80, 0x7FF)(rng);
            break;
        case 2:
            cp = std::uniform_int_distribution<char32_t>(0x800, 0xFFFF)(rng);
            break;
        default:
            cp = std::uniform_int_distribution<char32_t>(0x10000, 0x10FFFF)(rng);
            break;
        }
        // The three-byte range spans the surrogates, which are not characters by themselves, so
        // such a draw is thrown away and repeated.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (out.empty() && (cp == 0xFEFF || cp == 0xFFFE)) continue;
        if (cp > 0xFFFF) {
            // For U+1F600 the remainder is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its
            // lower ten, 0x200, give 0xDE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

} // namespace

TEST(Utf, AgreesWithIconvOnValidText)
{
    // The fixed seed repeats the same texts on each run, so a reported round number can be
    // reproduced.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 300; ++round) {
        const std::u16string text = randomUtf16(rng, 1 + round % 40);
        std::string referenceUtf8;
        ASSERT_TRUE(iconvConvert("UTF-8", "UTF-16LE", toBytes(text), referenceUtf8));

        std::string utf8;
        ASSERT_TRUE(StringUtils::utf16ToUtf8(text, utf8));
        EXPECT_EQ(utf8, referenceUtf8) << "round " << round;

        std::u16string utf16;
        // The way back starts from iconv's UTF-8 and not from the library's own, so matching
        // errors in the two directions cannot cancel out.
        ASSERT_TRUE(StringUtils::utf8ToUtf16(referenceUtf8, utf16));
        std::string referenceUtf16;
        ASSERT_TRUE(iconvConvert("UTF-16LE", "UTF-8", referenceUtf8, referenceUtf16));
        EXPECT_EQ(utf16, fromBytes(referenceUtf16)) << "round " << round;

        std::string utf32;
        ASSERT_TRUE(iconvConvert("UTF-32LE", "UTF-8", referenceUtf8, utf32));
        // UTF-32 spends four bytes on each code point, which makes the byte length divided by four
        // an independent count.
        EXPECT_EQ(StringUtils::countUTF8Characters(referenceUtf8), static_cast<int32_t>(utf32.size() / 4));
    }
}

TEST(Utf, BoundaryCodePointsAgreeWithIconv)
{
    // The values sit on both sides of each change in UTF-8 length (0x7F/0x80, 0x7FF/0x800,
    // 0xFFFF/0x10000), around the surrogate gap, and at the top of the Unicode range.
    const char32_t points[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF, 0x1F600};
    for (char32_t cp : points) {
        std::string utf32;
        for (int i = 0; i < 4; ++i)
            utf32.push_back(static_cast<char>((cp >> (8 * i)) & 0xFF));
        std::string utf8;
        ASSERT_TRUE(iconvConvert("UTF-8", "UTF-32LE", utf32, utf8)) << std::hex << cp;
        std::string utf16Bytes;
        ASSERT_TRUE(iconvConvert("UTF-16LE", "UTF-32LE", utf32, utf16Bytes));

        std::u16string utf16;
        ASSERT_TRUE(StringUtils::utf8ToUtf16(utf8, utf16)) << std::hex << cp;
        EXPECT_EQ(utf16, fromBytes(utf16Bytes)) << std::hex << cp;
        std::string back;
        ASSERT_TRUE(StringUtils::utf16ToUtf8(utf16, back));
        EXPECT_EQ(back, utf8) << std::hex << cp;
        // The count is of code points, so it is 1 even where the UTF-16 form takes two units.
        EXPECT_EQ(StringUtils::countUTF8Characters(utf8), 1);
    }
}

TEST(Utf, EmojiBecomesSurrogatePairAndBack)
{
    std::u16string utf16;
    ASSERT_TRUE(StringUtils::utf8ToUtf16("\xF0\x9F\x98\x80", utf16));
    EXPECT_EQ(utf16, (std::u16string{0xD83D, 0xDE00}));
    std::string utf8;
    ASSERT_TRUE(StringUtils::utf16ToUtf8(utf16, utf8));
    EXPECT_EQ(utf8, "\xF0\x9F\x98\x80");
}

TEST(Utf, IllFormedUtf8IsRefusedAndOutputKept)
{
    const char* bad[] = {
        "\xC0\xAF",             // overlong '/'
        "\xC1\xBF",             // overlong two-byte
        "\xE0\x80\xAF",         // overlong three-byte
        "\xF0\x80\x80\xAF",     // overlong four-byte
        "\xED\xA0\x80",         // encoded high surrogate
        "\xED\xBF\xBF",         // encoded low surrogate
        "\xF4\x90\x80\x80",     // above U+10FFFF
        "\xF5\x80\x80\x80",     // lead byte out of range
        "\x80",                 // lone continuation byte
        "a\xC3",                // cut off at the end
        "\xE2\x82",             // cut off three-byte
        "\xC3\x28",             // bad continuation
        "\xF8\x88\x80\x80\x80", // five-byte form
    };
    for (const char* text : bad) {
        std::string input(text);
        std::string ignored;
        // If iconv accepted a row, the row itself would be wrong, so this guards the table before
        // the library is judged.
        EXPECT_FALSE(iconvConvert("UTF-16LE", "UTF-8", input, ignored)) << "iconv accepts " << input;
        std::u16string out = u"previous";
        EXPECT_FALSE(StringUtils::utf8ToUtf16(input, out)) << input;
        // A refusal leaves the caller's string untouched, with no partly converted text: "a\xC3"
        // must not leave an "a" behind.
        EXPECT_EQ(out, u"previous");
        EXPECT_EQ(StringUtils::countUTF8Characters(input), 0) << input;
    }
}

TEST(Utf, LoneSurrogatesAreRefusedAndOutputEmptied)
{
    const std::u16string bad[] = {
        {0xD800},             // high surrogate at the very end
        {u'a', 0xD83D},       // the same after a letter
        {0xD83D, u'a'},       // high surrogate without its low half
        {0xDE00},             // lone low surrogate
        {u'a', 0xDE00, u'b'}, // lone low surrogate inside
        {0xDE00, 0xD83D},     // halves in the wrong order
    };
    for (const auto& text : bad) {
        std::string ignored;
        EXPECT_FALSE(iconvConvert("UTF-8", "UTF-16LE", toBytes(text), ignored));
        // The old content makes the clearing visible; an output that began empty could not show
        // it.
        std::string out = "previous";
        EXPECT_FALSE(StringUtils::utf16ToUtf8(text, out));
        EXPECT_TRUE(out.empty());
    }
}

TEST(Utf, ByteOrderMarks)
{
    std::string out;
    // Swapped input: every unit is read with its bytes exchanged, the mark dropped.
    ASSERT_TRUE(StringUtils::utf16ToUtf8(std::u16string{0xFFFE, 0x4100, 0xE900, 0x3DD8, 0x00DE}, out));
    // After swapping, 0x4100 is 0x0041 or "A", 0xE900 is U+00E9, and 0x3DD8 0x00DE is the pair
    // D83D DE00. The swap must come before surrogates are looked for, as 0x3DD8 is not one.
    EXPECT_EQ(out, "A\xC3\xA9\xF0\x9F\x98\x80");
    ASSERT_TRUE(StringUtils::utf16ToUtf8(std::u16string{0xFEFF, u'h', u'i'}, out));
    EXPECT_EQ(out, "hi");
    // A mark alone counts as valid text of no characters, so the call succeeds.
    ASSERT_TRUE(StringUtils::utf16ToUtf8(std::u16string{0xFEFF}, out));
    EXPECT_EQ(out, "");
    // Only a leading mark is special.
    ASSERT_TRUE(StringUtils::utf16ToUtf8(std::u16string{u'x', 0xFEFF}, out));
    EXPECT_EQ(out, "x\xEF\xBB\xBF");
}

TEST(Utf, EmptyAndEmbeddedZero)
{
    // Both outputs start with old text to show that empty input succeeds and still overwrites it,
    // unlike a refusal.
    std::u16string utf16 = u"old";
    ASSERT_TRUE(StringUtils::utf8ToUtf16("", utf16));
    EXPECT_TRUE(utf16.empty());
    std::string utf8 = "old";
    ASSERT_TRUE(StringUtils::utf16ToUtf8(u"", utf8));
    EXPECT_TRUE(utf8.empty());
    EXPECT_EQ(StringUtils::countUTF8Characters(""), 0);

    // The explicit length of 5 carries the zero into the string. Conversion ends at that zero and
    // still reports success, so "cd" is dropped silently.
    ASSERT_TRUE(StringUtils::utf8ToUtf16(std::string("ab\0cd", 5), utf16));
    EXPECT_EQ(utf16, u"ab");
}

TEST(Utf, CountStopsAtCutOffSequence)
{
    EXPECT_EQ(StringUtils::countUTF8Characters("h\xC3\xA9llo"), 5);
    // A cut-off tail makes the whole count 0, not 3 for the good characters before it. Callers
    // therefore cannot tell bad text from empty text by this number.
    EXPECT_EQ(StringUtils::countUTF8Characters("abc\xE4\xB8"), 0);
}

TEST(Utf, CharacterClasses)
{
    const char16_t spaces[] = {0x09,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x2000,
                               0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char16_t c : spaces)
        EXPECT_TRUE(StringUtils::isUnicodeSpace(c)) << std::hex << int(c);
    // Mostly the direct neighbours of the accepted values, to catch ranges that are off by one.
    // U+200B follows the accepted U+200A but does not count as a space.
    const char16_t notSpaces[] = {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x200B, 0x202E, 0x3001, u'a'};
    for (char16_t c : notSpaces)
        EXPECT_FALSE(StringUtils::isUnicodeSpace(c)) << std::hex << int(c);

    struct Case
    {
        char16_t ch;
        bool cjk;
    };
    // The rows pair the first and last value of a block with the value just outside it, such as
    // 0x9FBF inside and 0x9FC0 outside.
    const Case cases[] = {{0x2E7F, false}, {0x2E80, true},  {0x2FDF, true},  {0x2FE0, false}, {0x2FF0, true},
                          {0x4E00, true},  {0x9FBF, true},  {0x9FC0, false}, {0xABFF, false}, {0xAC00, true},
                          {0xD7AF, true},  {0xD7B0, false}, {0xF900, true},  {0xFAFF, true},  {0xFB00, false},
                          {0xFE30, true},  {0xFE4F, true},  {0xFE50, false}, {u'A', false}};
    for (const auto& c : cases)
        EXPECT_EQ(StringUtils::isCJKUnicode(c.ch), c.cjk) << std::hex << int(c.ch);
}

TEST(Utf, TrimAndLastIndex)
{
    // With nothing but spaces the trim has no character to stop at and must empty the vector
    // without stepping before its start.
    std::vector<char16_t> allSpaces{u' ', 0x3000, u'\t', 0x00A0};
    StringUtils::trimTrailingSpaces(allSpaces);
    EXPECT_TRUE(allSpaces.empty());

    std::vector<char16_t> inner{u'a', u' ', u'b'};
    StringUtils::trimTrailingSpaces(inner);
    EXPECT_EQ(inner, (std::vector<char16_t>{u'a', u' ', u'b'}));

    // Spaces of different kinds are removed together from the end, while the one between the
    // letters stays.
    std::vector<char16_t> tail{u'a', u' ', u'b', u' ', 0x2003, u'\n'};
    StringUtils::trimTrailingSpaces(tail);
    EXPECT_EQ(tail, (std::vector<char16_t>{u'a', u' ', u'b'}));

    std::vector<char16_t> empty;
    StringUtils::trimTrailingSpaces(empty);
    EXPECT_TRUE(empty.empty());

    // The result is the index of the last element that differs, here "b" at 1. It is -1 when no
    // element differs, which includes the empty list, so test for it before indexing.
    EXPECT_EQ(StringUtils::lastIndexNotEqual({u'a', u'b', u'x', u'x'}, u'x'), 1);
    EXPECT_EQ(StringUtils::lastIndexNotEqual({u'x', u'x'}, u'x'), -1);
    EXPECT_EQ(StringUtils::lastIndexNotEqual({}, u'x'), -1);
    EXPECT_EQ(StringUtils::lastIndexNotEqual({u'a', u'b'}, u'x'), 1);
}
