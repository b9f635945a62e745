/*
 * Checks Value, a holder of one scalar, string, vector or map at a time, in its conversions,
 * printed form, copying, moving, assignment and comparison. One table runs each kind of value
 * through the six scalar and text conversions. The ownership tests compare the addresses of the
 * held containers: a move must hand over the same container, a copy must make its own, and
 * assigning the same kind again must reuse the one in place. Assigning a value from inside its own
 * tree is covered as well, where the source must outlive the content being replaced.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

#include "talp/foundation/Value.h"

using namespace talp;

namespace {

// One table row: a source value and what each conversion must return for it. The name labels
// failures.
struct ConversionCase
{
    const char* name;
    Value value;
    unsigned char asByte;
    int asInt;
    float asFloat;
    double asDouble;
    bool asBool;
    std::string asString;
};

} // namespace

TEST(Value, ConversionTable)
{
    // Integers become bytes by keeping the low eight bits: 300 gives 44 and -3 gives 253. Floating
    // values are cut toward zero and held within the int range first, so 1e20 gives INT_MAX with
    // low byte 255 and -1e12 gives INT_MIN with low byte 0. Text is read up to the first character
    // that is not part of a number. As a bool, text is false just for "0" and "false", so "False",
    // "00" and even empty text are true. Containers convert to zero, false and empty text.
    const ConversionCase cases[] = {
        {"none", Value(), 0, 0, 0.0f, 0.0, false, ""},
        {"byte 65", Value((unsigned char)65), 65, 65, 65.0f, 65.0, true, "A"},
        {"byte 0", Value((unsigned char)0), 0, 0, 0.0f, 0.0, false, std::string(1, '\0')},
        {"int -3", Value(-3), 253, -3, -3.0f, -3.0, true, "-3"},
        {"int 300", Value(300), 44, 300, 300.0f, 300.0, true, "300"},
        {"int 0", Value(0), 0, 0, 0.0f, 0.0, false, "0"},
        {"float 1.5", Value(1.5f), 1, 1, 1.5f, 1.5, true, "1.5000000"},
        {"float 2.9", Value(2.9f), 2, 2, 2.9f, (double)2.9f, true, "2.9000001"},
        {"float -2.9", Value(-2.9f), 254, -2, -2.9f, (double)-2.9f, true, "-2.9000001"},
        {"float huge", Value(1e20f), 255, INT_MAX, 1e20f, (double)1e20f, true, "100000002004087734272.0000000"},
        {"double 0.25", Value(0.25), 0, 0, 0.25f, 0.25, true, "0.2500000000000000"},
        {"double -1e12", Value(-1e12), 0, INT_MIN, -1e12f, -1e12, true, "-1000000000000.0000000000000000"},
        {"double 300.7", Value(300.7), 44, 300, 300.7f, 300.7, true, "300.6999999999999886"},
        {"true", Value(true), 1, 1, 1.0f, 1.0, true, "true"},
        {"false", Value(false), 0, 0, 0.0f, 0.0, false, "false"},
        {"text 12abc", Value("12abc"), 12, 12, 12.0f, 12.0, true, "12abc"},
        {"text abc", Value("abc"), 0, 0, 0.0f, 0.0, true, "abc"},
        {"text 300", Value(std::string("300")), 44, 300, 300.0f, 300.0, true, "300"},
        {"text 0", Value("0"), 0, 0, 0.0f, 0.0, false, "0"},
        {"text false", Value("false"), 0, 0, 0.0f, 0.0, false, "false"},
        {"text False", Value("False"), 0, 0, 0.0f, 0.0, true, "False"},
        {"text 00", Value("00"), 0, 0, 0.0f, 0.0, true, "00"},
        {"text no", Value("no"), 0, 0, 0.0f, 0.0, true, "no"},
        {"empty text", Value(""), 0, 0, 0.0f, 0.0, true, ""},
        {"null text", Value((const char*)nullptr), 0, 0, 0.0f, 0.0, true, ""},
        {"text pi", Value("3.14159265358"), 3, 3, 3.1415926f, 3.1415926, true, "3.14159265358"},
        {"vector", Value(ValueVector{Value(1)}), 0, 0, 0.0f, 0.0, false, ""},
        {"map", Value(ValueMap{{"a", Value(1)}}), 0, 0, 0.0f, 0.0, false, ""},
        {"int-key map", Value(ValueMapIntKey{{1, Value(1)}}), 0, 0, 0.0f, 0.0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.asByte(), c.asByte);
        EXPECT_EQ(c.value.asInt(), c.asInt);
        EXPECT_FLOAT_EQ(c.value.asFloat(), c.asFloat);
        // Text is limited to seven fraction digits even when read as a double, so the pi row
        // expects 3.1415926.
        EXPECT_DOUBLE_EQ(c.value.asDouble(), c.asDouble);
        EXPECT_EQ(c.value.asBool(), c.asBool);
        // Floats print seven fraction digits and doubles sixteen, which exposes the stored binary
        // value: 2.9f shows as 2.9000001. A byte prints as the character with that code, so byte 0
        // is a string of length one, not an empty one.
        EXPECT_EQ(c.value.asString(), c.asString);
    }
}

TEST(Value, TypesOfConstructors)
{
    EXPECT_EQ(Value().getType(), Value::Type::NONE);
    // The cast is needed, since a plain 1 would choose the int constructor.
    EXPECT_EQ(Value((unsigned char)1).getType(), Value::Type::BYTE);
    EXPECT_EQ(Value(1).getType(), Value::Type::INTEGER);
    EXPECT_EQ(Value(1.0f).getType(), Value::Type::FLOAT);
    EXPECT_EQ(Value(1.0).getType(), Value::Type::DOUBLE);
    EXPECT_EQ(Value(true).getType(), Value::Type::BOOLEAN);
    // A null text pointer still makes a STRING, an empty one, so isNull cannot be used to detect
    // it.
    EXPECT_EQ(Value((const char*)nullptr).getType(), Value::Type::STRING);
    EXPECT_EQ(Value(ValueVector()).getType(), Value::Type::VECTOR);
    EXPECT_EQ(Value(ValueMap()).getType(), Value::Type::MAP);
    EXPECT_EQ(Value(ValueMapIntKey()).getType(), Value::Type::INT_KEY_MAP);
    EXPECT_TRUE(Value::Null.isNull());
    EXPECT_TRUE(ValueVectorNull.empty());
    EXPECT_TRUE(ValueMapNull.empty());
    EXPECT_TRUE(ValueMapIntKeyNull.empty());
}

TEST(Value, DescriptionLayout)
{
    // The text is framed by a newline on each side, and with no content between them two newlines
    // remain.
    EXPECT_EQ(Value().getDescription(), "\n\n");
    EXPECT_EQ(Value(7).getDescription(), "\n7\n");
    EXPECT_EQ(Value(ValueVector()).getDescription(), "\n[\n]\n");
    // The maps here hold one entry, so the expected text does not depend on the order in which a
    // hash map is walked.
    EXPECT_EQ(Value(ValueMap{{"a", Value(1)}}).getDescription(), "\n{\n\ta: 1\n}\n");
    EXPECT_EQ(Value(ValueMapIntKey{{5, Value(true)}}).getDescription(), "\n{\n\t5: true\n}\n");

    ValueVector inner{Value("x")};
    // Nested containers open on a new line below their index and indent one tab deeper, while the
    // index line keeps its trailing space after the colon.
    ValueVector outer{Value(1), Value(inner), Value(ValueMap())};
    EXPECT_EQ(Value(outer).getDescription(), "\n"
                                             "[\n"
                                             "\t0: 1\n"
                                             "\t1: \n"
                                             "\t[\n"
                                             "\t\t0: x\n"
                                             "\t]\n"
                                             "\t2: \n"
                                             "\t{\n"
                                             "\t}\n"
                                             "]\n");
}

TEST(Value, MoveLeavesSourceNone)
{
    Value src("text");
    Value dst(std::move(src));
    // Reading the moved-from object is intended: its type must be reset to NONE, so that it no
    // longer claims the content that now belongs to dst.
    EXPECT_EQ(src.getType(), Value::Type::NONE);
    EXPECT_EQ(dst.getType(), Value::Type::STRING);
    EXPECT_EQ(dst.asString(), "text");

    Value other(ValueVector{Value(1), Value(2)});
    // Remembering the address shows whether move assignment took over the container or merely
    // built an equal one. The pointer remains valid since target owns the same container
    // afterwards.
    const ValueVector* heap = &other.asValueVector();
    Value target(5);
    target = std::move(other);
    EXPECT_EQ(other.getType(), Value::Type::NONE);
    EXPECT_EQ(&target.asValueVector(), heap);
    EXPECT_EQ(target.asValueVector().size(), 2u);
}

TEST(Value, CopiedTreeSharesNothing)
{
    ValueMap map;
    map["list"] = Value(ValueVector{Value(1), Value("a")});
    Value original(map);
    Value copy(original);
    // The edits reach two levels down, into the list inside the map, because a copy of the outer
    // map alone could still share the inner list.
    copy.asValueMap()["list"].asValueVector().push_back(Value(3));
    copy.asValueMap()["list"].asValueVector()[1] = "b";
    copy.asValueMap()["extra"] = Value(true);

    const ValueVector& originalList = original.asValueMap().at("list").asValueVector();
    ASSERT_EQ(originalList.size(), 2u);
    EXPECT_EQ(originalList[1].asString(), "a");
    EXPECT_EQ(original.asValueMap().count("extra"), 0u);
    EXPECT_NE(&original.asValueMap(), &copy.asValueMap());

    Value assigned(1);
    assigned = original;
    // Equal content at a different address: assignment must copy as deeply as construction does.
    EXPECT_TRUE(assigned == original);
    EXPECT_NE(&assigned.asValueMap(), &original.asValueMap());
}

TEST(Value, CopyAssignMapKeepsMaxLoadFactor)
{
    ValueMap map;
    map.max_load_factor(3.0f);
    map["a"] = Value(1);
    Value src;
    src = map;
    // The factor is set again on the held map, so the check concerns assignment from Value to
    // Value and does not depend on what assigning a bare map keeps.
    src.asValueMap().max_load_factor(3.0f);
    // The target already holds a map, so the assignment is between two values of the same kind.
    // Its old key "z" must be gone afterwards, which the size of 1 confirms.
    Value dst(ValueMap{{"z", Value(0)}});
    dst = src;
    EXPECT_FLOAT_EQ(dst.asValueMap().max_load_factor(), 3.0f);
    EXPECT_EQ(dst.asValueMap().size(), 1u);
    EXPECT_EQ(dst.asValueMap().count("a"), 1u);
}

TEST(Value, SelfAssignmentChangesNothing)
{
    Value v(ValueVector{Value(1), Value("two")});
    // An unchanged address shows that self-assignment did not release and rebuild the vector;
    // releasing first would destroy the source as well.
    const ValueVector* heap = &v.asValueVector();
    Value& same = v;
    v = same;
    EXPECT_EQ(&v.asValueVector(), heap);
    ASSERT_EQ(v.asValueVector().size(), 2u);
    EXPECT_EQ(v.asValueVector()[1].asString(), "two");

    Value s("keep");
    // Through a reference, as a self-move written out is a compiler warning.
    Value& moved = s;
    s = std::move(moved);
    EXPECT_EQ(s.asString(), "keep");
}

TEST(Value, AssigningPartOfOwnTreeIsSafe)
{
    Value v(ValueVector{Value(1), Value(ValueVector{Value("x"), Value("y")})});
    // The right side lives inside the vector that v is about to give up. It must be copied out
    // before the old content goes, or the assignment would read freed memory.
    v = v.asValueVector()[1];
    ASSERT_EQ(v.getType(), Value::Type::VECTOR);
    ASSERT_EQ(v.asValueVector().size(), 2u);
    EXPECT_EQ(v.asValueVector()[0].asString(), "x");

    Value m(ValueMap{{"k", Value("leaf")}});
    m = m.asValueMap()["k"];
    EXPECT_EQ(m.getType(), Value::Type::STRING);
    EXPECT_EQ(m.asString(), "leaf");

    Value vv(ValueVector{Value(ValueVector{Value(9)})});
    // The same hazard through the overload that takes a bare vector: both sides are vectors, and
    // clearing the outer one first would destroy the inner one being read.
    vv = vv.asValueVector()[0].asValueVector();
    ASSERT_EQ(vv.asValueVector().size(), 1u);
    EXPECT_EQ(vv.asValueVector()[0].asInt(), 9);

    Value text("abcdef");
    // The pointer skips "ab", so the assignment must copy the text from it before the old text is
    // replaced.
    text = text.asString().c_str() + 2;
    EXPECT_EQ(text.asString(), "cdef");
}

TEST(Value, ScalarAndContainerAssignmentChangeKind)
{
    Value v("text");
    v = 5;
    EXPECT_EQ(v.getType(), Value::Type::INTEGER);
    EXPECT_EQ(v.asInt(), 5);
    v = 2.5f;
    EXPECT_EQ(v.getType(), Value::Type::FLOAT);
    v = 2.5;
    EXPECT_EQ(v.getType(), Value::Type::DOUBLE);
    v = true;
    EXPECT_EQ(v.getType(), Value::Type::BOOLEAN);
    v = (unsigned char)'z';
    // A byte reads back as a character, so the result is "z" and not its numeric code.
    EXPECT_EQ(v.asString(), "z");

    v = ValueVector{Value(1)};
    ASSERT_EQ(v.getType(), Value::Type::VECTOR);
    // Same kind again: the heap container is reused.
    const ValueVector* heap = &v.asValueVector();
    // A pointer to the held vector stays valid here, but its elements are replaced, so references
    // to the old elements do not.
    v = ValueVector{Value(1), Value(2), Value(3)};
    EXPECT_EQ(&v.asValueVector(), heap);
    EXPECT_EQ(v.asValueVector().size(), 3u);

    v = ValueMap{{"a", Value(1)}};
    EXPECT_EQ(v.getType(), Value::Type::MAP);
    // Clearing resets the kind to NONE; it does not leave an empty map.
    v.clear();
    EXPECT_TRUE(v.isNull());
    EXPECT_EQ(v.asString(), "");
}

TEST(Value, Equality)
{
    EXPECT_TRUE(Value() == Value());
    EXPECT_TRUE(Value(1) == Value(1));
    // The kind is compared as well as the content, so an int and a float with the same number are
    // unequal.
    EXPECT_FALSE(Value(1) == Value(1.0f));
    EXPECT_TRUE(Value("a") == Value(std::string("a")));
    // Containers compare by their elements and not by address; these two vectors are separate
    // objects.
    EXPECT_TRUE(Value(ValueVector{Value(1)}) == Value(ValueVector{Value(1)}));
    EXPECT_TRUE(Value(ValueVector{Value(1)}) != Value(ValueVector{Value(2)}));
    EXPECT_TRUE(Value(ValueMap{{"a", Value(1)}}) == Value(ValueMap{{"a", Value(1)}}));
}
