// Numbers and JSON texts from files and peers: checked integer conversions and the JSON
// parse that refuses deep nesting instead of recursing into it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "talp/foundation/JsonText.h"
#include "talp/foundation/NumberCast.h"

using talp::toIntegerChecked;
using talp::toIntegerClamped;

TEST(NumberCast, CheckedConversionTakesOnlyFiniteValuesInRange)
{
    // One conversion to int. In refused rows asInt is only filler, because the loop then expects
    // the output to keep its old value.
    struct Row
    {
        double value;
        bool fitsInt;
        int asInt;
    };
    // The value is cut toward zero before the range decides: 2147483647.9 becomes 2147483647 and
    // is taken, while 2147483648.0 is one too many. The minimum is written -2147483647 - 1 because
    // 2147483648 doesn't fit in an int.
    const Row rows[] = {
        {0.0, true, 0},
        {-0.99, true, 0},
        {2.9, true, 2},
        {-2.9, true, -2},
        {2147483647.0, true, 2147483647},
        {2147483647.9, true, 2147483647},
        {2147483648.0, false, 0},
        {-2147483648.0, true, -2147483647 - 1},
        {-2147483648.5, true, -2147483647 - 1},
        {-2147483649.0, false, 0},
        {1e300, false, 0},
        {NAN, false, 0},
        {INFINITY, false, 0},
        {-INFINITY, false, 0},
    };
    for (const Row& row : rows) {
        // Set anew for each row, so a refused conversion that wrote anything, even 0, shows up
        // against 12345.
        int out = 12345;
        EXPECT_EQ(toIntegerChecked(row.value, out), row.fitsInt) << row.value;
        EXPECT_EQ(out, row.fitsInt ? row.asInt : 12345) << row.value;
    }
    uint32_t u = 0;
    EXPECT_TRUE(toIntegerChecked(4294967295.0, u));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_FALSE(toIntegerChecked(4294967296.0, u));
    EXPECT_FALSE(toIntegerChecked(-1.0, u));
    EXPECT_TRUE(toIntegerChecked(-0.5, u)) << "toward zero, -0.5 is 0";
    uint64_t big = 0;
    // Doubles just below 2^64 lie 2048 apart, so the uint64_t maximum has no double of its own and
    // rounds up to 2^64. A bound check of "not above the maximum as a double" would let 2^64
    // through.
    EXPECT_TRUE(toIntegerChecked(18446744073709549568.0, big));  // the largest double below 2^64
    EXPECT_FALSE(toIntegerChecked(18446744073709551616.0, big)); // 2^64
    int64_t wide = 0;
    EXPECT_FALSE(toIntegerChecked(9223372036854775808.0, wide)); // 2^63
    // The signed minimum is a power of two and exact as a double, so the lower bound is inclusive
    // while 2^63 above is not.
    EXPECT_TRUE(toIntegerChecked(-9223372036854775808.0, wide));
    EXPECT_EQ(wide, std::numeric_limits<int64_t>::min());
}

TEST(NumberCast, ClampedConversionSaturatesAndGivesTheFallbackForNaN)
{
    EXPECT_EQ(toIntegerClamped<int>(1e30), std::numeric_limits<int>::max());
    EXPECT_EQ(toIntegerClamped<int>(-INFINITY), std::numeric_limits<int>::min());
    // NaN compares neither above nor below a bound, so it can't saturate and takes the second
    // argument instead.
    EXPECT_EQ(toIntegerClamped<int>(NAN, 7), 7);
    EXPECT_EQ(toIntegerClamped<int>(-3.7), -3);
    // Saturation, not wrapping: modulo 256 these two would give 44 and 252.
    EXPECT_EQ(toIntegerClamped<uint8_t>(300.0), 255);
    EXPECT_EQ(toIntegerClamped<uint8_t>(-4.0), 0);
    EXPECT_EQ(toIntegerClamped<long long>(1e19), std::numeric_limits<long long>::max());
}

TEST(JsonText, NestingIsMeasuredOutsideStringsOnly)
{
    EXPECT_EQ(talp::json::nestingDepth("", 0), 0);
    EXPECT_EQ(talp::json::nestingDepth("1", 1), 0);
    // Four levels are open at the inner object: {, [, [, {. The brackets inside the string value
    // don't count, and its escaped quote must not end the string, or the { after it would make
    // five.
    const std::string nested = R"({"a": [[{"b": "[[[[\"{"}]]]})";
    EXPECT_EQ(talp::json::nestingDepth(nested.c_str(), nested.size()), 4);
    const std::string flat = "[1],[2],[3]";
    EXPECT_EQ(talp::json::nestingDepth(flat.c_str(), flat.size()), 1);
}

namespace {
// An array of 3,000 members, arrays and objects by turns, each two levels deep: [[0], {"k": [1]}, ...].
std::string manyShallow()
{
    std::string text = "[";
    for (int i = 0; i < 3000; ++i) {
        if (i) text += ',';
        // Even numbers become [i], odd ones {"k": [i]}. That is 4,501 openings in all with at most
        // three open at once, so a counter that forgets to step down on a close goes far too high.
        text += i % 2 ? "{\"k\": [" + std::to_string(i) + "]}" : "[" + std::to_string(i) + "]";
    }
    return text + "]";
}
} // namespace

TEST(JsonText, DeepTextsAreRefusedAndShallowOnesParse)
{
    // Three levels give [[[]]], valid JSON whose depth equals the argument.
    auto nestedArrays = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    rapidjson::Document doc;
    const std::string limit = nestedArrays(talp::json::kMaxNesting);
    // The bound is inclusive: a text exactly kMaxNesting deep is still parsed.
    EXPECT_TRUE(talp::json::parse(doc, limit.c_str(), limit.size()));
    EXPECT_TRUE(doc.IsArray());

    // Far past what a recursive parser survives: refused before any parsing.
    for (int levels : {talp::json::kMaxNesting + 1, 200000}) {
        const std::string deep = nestedArrays(levels);
        EXPECT_FALSE(talp::json::parse(doc, deep.c_str(), deep.size())) << levels;
        // The document held an array from the parse before the loop, so null here means a refusal
        // clears the old value too.
        EXPECT_TRUE(doc.IsNull()) << levels;
        std::string copy = deep;
        EXPECT_FALSE(talp::json::parseInsitu(doc, &copy[0])) << levels;
    }
    // A caller's own bound, and the unterminated and broken forms.
    const std::string five = nestedArrays(5);
    // The last argument replaces the default bound: five levels fail against 4 and pass against 5.
    EXPECT_FALSE(talp::json::parse(doc, five.c_str(), five.size(), 4));
    EXPECT_TRUE(talp::json::parse(doc, five.c_str(), five.size(), 5));
    EXPECT_FALSE(talp::json::parse(doc, "[1, 2", 5));
    // This text is shallow enough to reach the parser, whose own error stays readable on the
    // document.
    EXPECT_TRUE(doc.HasParseError());
    EXPECT_TRUE(talp::json::parse(doc, R"({"k": [1, {"v": "x"}]})"));
    EXPECT_STREQ(doc["k"][1]["v"].GetString(), "x");
    EXPECT_FALSE(talp::json::parse(doc, nullptr));

    // Depth is what is open at once: many arrays and objects one after another are shallow.
    const std::string many = manyShallow();
    ASSERT_TRUE(talp::json::parse(doc, many.c_str(), many.size()));
    EXPECT_EQ(doc.Size(), 3000u);
}

TEST(JsonText, TheOnePassInPlaceFormBoundsNestingWhileItParses)
{
    auto nestedArrays = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    rapidjson::Document doc;
    std::string limit = nestedArrays(talp::json::kMaxNesting);
    EXPECT_TRUE(talp::json::parseInsituOnePass(doc, &limit[0]));
    EXPECT_TRUE(doc.IsArray());
    for (int levels : {talp::json::kMaxNesting + 1, 200000}) {
        std::string deep = nestedArrays(levels);
        EXPECT_FALSE(talp::json::parseInsituOnePass(doc, &deep[0])) << levels;
        // Depth is found out midway here, after many arrays were opened, yet no half-built value
        // may remain.
        EXPECT_TRUE(doc.IsNull()) << levels;
    }
    // Objects count as arrays do; a caller's own bound; broken and missing texts.
    std::string objects = R"({"a": {"b": {"c": [1]}}})";
    // An in-place parse may rewrite its buffer, so each attempt gets a new copy. Three objects and
    // one array make four levels: refused at 3, taken at 4.
    std::string copy = objects;
    EXPECT_FALSE(talp::json::parseInsituOnePass(doc, &copy[0], 3));
    copy = objects;
    EXPECT_TRUE(talp::json::parseInsituOnePass(doc, &copy[0], 4));
    EXPECT_EQ(doc["a"]["b"]["c"][0].GetInt(), 1);
    std::string broken = "[1, 2";
    EXPECT_FALSE(talp::json::parseInsituOnePass(doc, &broken[0]));
    EXPECT_TRUE(doc.IsNull());
    EXPECT_FALSE(talp::json::parseInsituOnePass(doc, nullptr));
    // Closing an array or an object gives its level back.
    std::string many = manyShallow();
    ASSERT_TRUE(talp::json::parseInsituOnePass(doc, &many[0]));
    EXPECT_EQ(doc.Size(), 3000u);
    EXPECT_EQ(doc[2998][0].GetInt(), 2998);
    EXPECT_EQ(doc[2999]["k"][0].GetInt(), 2999);

    // The texts are read in place, escapes decoded, numbers of every kind kept.
    std::string text = R"({"k": "a\"b\u00e9", "n": [-1, 4294967295, -9007199254740993, 1.5, true, null]})";
    ASSERT_TRUE(talp::json::parseInsituOnePass(doc, &text[0]));
    EXPECT_STREQ(doc["k"].GetString(), "a\"b\xc3\xa9");
    // The string must point into the buffer of text itself, which proves that nothing was copied
    // out. The buffer therefore has to outlive the document's strings.
    EXPECT_GE(doc["k"].GetString(), text.data());
    EXPECT_LT(doc["k"].GetString(), text.data() + text.size());
    EXPECT_EQ(doc["n"][0].GetInt(), -1);
    EXPECT_EQ(doc["n"][1].GetUint(), 4294967295u);
    // This is -(2^53 + 1), which no double can hold, so an exact match shows that the integer
    // never passed through one.
    EXPECT_EQ(doc["n"][2].GetInt64(), -9007199254740993LL);
    EXPECT_DOUBLE_EQ(doc["n"][3].GetDouble(), 1.5);
    EXPECT_TRUE(doc["n"][4].IsTrue());
    EXPECT_TRUE(doc["n"][5].IsNull());
}

TEST(JsonText, EveryFormTakesTheWholeByteOrderMarkOrNone)
{
    struct Row
    {
        const char* name;
        const char* lead;
        bool accepted;
    };
    const Row rows[] = {
        {"no mark", "", true},
        {"whole mark", "\xEF\xBB\xBF", true},
        {"EF", "\xEF", false},
        {"EF BB", "\xEF\xBB", false},
        {"BB", "\xBB", false},
        {"BF", "\xBF", false},
        {"BB BF", "\xBB\xBF", false},
        {"EF BF", "\xEF\xBF", false},
        {"mark twice", "\xEF\xBB\xBF\xEF\xBB\xBF", false},
        // Whitespace after a damaged mark: a skip of its bytes one by one, or of three bytes
        // after two matched, leaves a text that parses.
        {"EF BB space", "\xEF\xBB ", false},
        {"EF space", "\xEF ", false},
        {"EF BB newline", "\xEF\xBB\n", false},
        {"BB BF tab", "\xBB\xBF\t", false},
        {"whole mark, space", "\xEF\xBB\xBF ", true},
    };
    using Form = bool (*)(rapidjson::Document&, std::string&);
    // Lambdas without captures convert to plain function pointers, which lets forms with different
    // signatures share one table.
    const std::pair<const char*, Form> forms[] = {
        {"parse", [](rapidjson::Document& d, std::string& t) { return talp::json::parse(d, t.data(), t.size()); }},
        {"parse terminated", [](rapidjson::Document& d, std::string& t) { return talp::json::parse(d, t.c_str()); }},
        {"parseInsitu", [](rapidjson::Document& d, std::string& t) { return talp::json::parseInsitu(d, &t[0]); }},
        {"parseInsituOnePass",
         [](rapidjson::Document& d, std::string& t) { return talp::json::parseInsituOnePass(d, &t[0]); }},
    };
    for (const Row& row : rows) {
        for (const auto& form : forms) {
            // Built again for every form, since the in-place ones may change the text they are
            // given.
            std::string text = std::string(row.lead) + R"({"a": 1})";
            rapidjson::Document doc;
            const bool parsed = form.second(doc, text);
            EXPECT_EQ(parsed, row.accepted) << form.first << ", " << row.name;
            if (parsed) {
                EXPECT_EQ(doc["a"].GetInt(), 1) << form.first;
            }
        }
    }
    // The length bounds the mark too: its first two bytes alone are no text.
    rapidjson::Document doc;
    // The buffer goes on with the rest of the mark and a valid object, but a length of 2 must stop
    // the reader from looking there. The next call has a whole mark with no value after it, which
    // is refused as well.
    EXPECT_FALSE(talp::json::parse(doc, "\xEF\xBB\xBF{}", size_t(2)));
    EXPECT_FALSE(talp::json::parse(doc, "\xEF\xBB\xBF", size_t(3)));
}
