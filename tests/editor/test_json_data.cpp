// The JSON dictionary helper's defaults and the binary JSON tree: reading a tree stored plain
// and compressed, its text rules, and refusing damaged files without reading outside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "talp/editor/readers/JsonDictHelper.h"
#include "talp/editor/readers/StudioLoader.h"
#include "tests/support/MemoryBound.h"

using studio::JsonDictHelper;
using studio::stExpStudioNode;
using studio::StudioLoader;

// One document holds a member of each JSON kind, and each typed getter is asked for members of its
// own kind, of other kinds and for absent ones. The defaults differ from the stored values (9
// against 3, 7 against 4), so a result tells whether the value or the default came back.
TEST(JsonDictHelper, DefaultsForMissingNullAndOtherTypes)
{
    rapidjson::Document doc;
    // "f" is written as an integer and "big" is 2^32 - 1, which fits an unsigned 32-bit number but
    // no int. The array mixes a number, a null and a string, so that one index of each kind can be
    // read.
    doc.Parse(R"({"i":3,"n":null,"f":2,"b1":1,"bs":"true","bt":true,"s":"text","a":[1.5,null,"x"],
                  "sub":{"k":4},"big":4294967295,"real":2.75})");
    ASSERT_FALSE(doc.HasParseError());
    JsonDictHelper* h = JsonDictHelper::getInstance();
    EXPECT_EQ(h, JsonDictHelper::getInstance());

    EXPECT_EQ(h->getIntValue(doc, "i", 9), 3);
    EXPECT_EQ(h->getIntValue(doc, "n", 9), 9);
    EXPECT_EQ(h->getIntValue(doc, "missing", 9), 9);
    EXPECT_EQ(h->getIntValue(JsonDictHelper::nullValue(), "i", 9), 9);
    EXPECT_EQ(h->getIntValue(doc, "s", 9), 9); // another type reads as missing
    // A real number is cut toward zero, not rounded: 2.75 gives 2.
    EXPECT_EQ(h->getIntValue(doc, "real", 9), 2);
    // Numbers beyond int read as missing rather than wrapping to another value.
    EXPECT_EQ(h->getIntValue(doc, "big", 9), 9);
    {
        // Rows at both ends of the int range and just beyond. 2147483652 is 2^31 + 4 and would
        // wrap to -2147483644, and the low 32 bits of 2^64 - 1 would read as -1; both must give
        // the default 9 instead. The fraction is cut before the range counts: 2147483647.5 still
        // fits, 2147483648.0 does not. The lowest int is written as -2147483647 - 1 because
        // 2147483648 is no int literal.
        const struct
        {
            const char* json;
            int expected;
        } cases[] = {{R"({"v":2147483647})", 2147483647},
                     {R"({"v":-2147483648})", -2147483647 - 1},
                     {R"({"v":2147483652})", 9},
                     {R"({"v":-2147483649})", 9},
                     {R"({"v":18446744073709551615})", 9},
                     {R"({"v":-9223372036854775808})", 9},
                     {R"({"v":2147483647.5})", 2147483647},
                     {R"({"v":2147483648.0})", 9},
                     {R"({"v":-1e300})", 9}};
        // Each row gets its own document, and the JSON text is added to a failure so that the row
        // can be told.
        for (const auto& c : cases) {
            rapidjson::Document one;
            one.Parse(c.json);
            ASSERT_FALSE(one.HasParseError()) << c.json;
            EXPECT_EQ(h->getIntValue(one, "v", 9), c.expected) << c.json;
        }
    }
    // An integer in the JSON is accepted as a float; only a member that is no number falls back.
    EXPECT_FLOAT_EQ(h->getFloatValue(doc, "f", 0), 2.0f);
    EXPECT_FLOAT_EQ(h->getFloatValue(doc, "s", 1.5f), 1.5f);

    // Booleans differ from the numbers here: a member of another type reads as false and not as
    // the default, so the number 1 and the string "true" give false although the default passed is
    // true. The default shows up for the missing key below.
    EXPECT_FALSE(h->getBooleanValue(doc, "b1", true));
    EXPECT_FALSE(h->getBooleanValue(doc, "bs", true));
    EXPECT_TRUE(h->getBooleanValue(doc, "bt", false));
    EXPECT_TRUE(h->getBooleanValue(doc, "missing", true));

    EXPECT_STREQ(h->getStringValue(doc, "s"), "text");
    // Without a third argument the fallback for text is a null pointer, so a caller that leaves it
    // out has to test the result.
    EXPECT_EQ(h->getStringValue(doc, "i"), nullptr);
    EXPECT_STREQ(h->getStringValue(doc, "missing", "d"), "d");
    // A null element counts as well, so "a" has three elements.
    EXPECT_EQ(h->getArrayCount(doc, "a", 0), 3);
    EXPECT_EQ(h->getArrayCount(doc, "s", -1), -1);

    EXPECT_FLOAT_EQ(h->getFloatValueAt(doc, "a", 0, 0), 1.5f);
    // A null element and an index past the end both give the default.
    EXPECT_FLOAT_EQ(h->getFloatValueAt(doc, "a", 1, 7), 7.0f);
    EXPECT_FLOAT_EQ(h->getFloatValueAt(doc, "a", 9, 7), 7.0f);
    EXPECT_STREQ(h->getStringValueAt(doc, "a", 2), "x");

    // A sub-dictionary that is not there comes back as a value that can be read like any other and
    // yields defaults. Chained reads therefore need no test in between.
    EXPECT_EQ(h->getIntValue(h->getSubDictionary(doc, "sub"), "k", 0), 4);
    EXPECT_EQ(h->getIntValue(h->getSubDictionary(doc, "nosuch"), "k", 7), 7);
    EXPECT_TRUE(h->getSubDictionaryAt(doc, "a", 5).IsNull());
    EXPECT_TRUE(h->getElementAt(doc["a"], -1).IsNull());

    // The two checks differ on null: the member "n" exists, yet its value counts as absent.
    EXPECT_TRUE(h->checkMemberExists(doc, "n"));
    EXPECT_FALSE(h->checkMemberExists(doc, "missing"));
    EXPECT_FALSE(h->checkValueExists(doc["n"]));
    EXPECT_FALSE(h->checkIndexExists(doc["a"], -1));
    // The document is an object, not an array, so even index 0 does not exist in it.
    EXPECT_FALSE(h->checkIndexExists(doc, 0));
    EXPECT_TRUE(h->checkIndexExists(doc["a"], 2));
    JsonDictHelper::destroyInstance();
    EXPECT_EQ(h->getIntValue(doc, "i", 0), 3);
}

// Reads the same keys through the same getters with and without a live MemberIndex and compares
// the results as text. The walk over the members is the reference: whatever the index answers must
// equal it, for present, absent and repeated keys, in any of the orders tried and after the index
// is gone.
TEST(JsonDictHelper, IndexedObjectsReadAsTheWalkDoes)
{
    // Keys alike in length and in their first, middle and last characters, a key named twice,
    // a null member, the empty key and keys that prefix one another.
    rapidjson::Document doc;
    // "capInsetsY" and "capIxsetsY" differ in their fifth character alone, so a lookup that
    // compares only length, first, middle and last characters would take one for the other and
    // return 7 where 8 is stored.
    doc.Parse(R"({"colorR":1,"colorG":2,"colorB":3,"bgColorR":4,"bgColorG":5,"capInsetsX":6.5,
                  "capInsetsY":7,"capIxsetsY":8,"name":"first","name":"second","n":null,"":9,
                  "x":10,"xx":11,"xxx":true,"text":"t","sub":{"k":12,"a":1,"b":2,"c":3,"d":4},
                  "list":[1,2,3]})");
    ASSERT_FALSE(doc.HasParseError());
    JsonDictHelper* h = JsonDictHelper::getInstance();
    // Some of these are not in the document: "bgColorB", "capInsetsZ", "xxxx", "missing" and
    // "colorr", which differs from "colorR" in case only. They must miss with the index as they do
    // in the walk.
    const char* keys[] = {"colorR",     "colorG",     "colorB",     "bgColorR",   "bgColorG", "bgColorB",
                          "capInsetsX", "capInsetsY", "capIxsetsY", "capInsetsZ", "name",     "n",
                          "",           "x",          "xx",         "xxx",        "xxxx",     "text",
                          "sub",        "list",       "missing",    "colorr"};
    // Read in the members' order, then backwards and from the middle: the index first tries
    // the member after the last one found, so each order takes other paths to the same answers.
    const std::vector<const char*> inOrder(std::begin(keys), std::end(keys));
    // Makes one line per key from all the getters, so a wrong member found for a key shows in at
    // least one field. For "x" the line starts "x=10,10.000000,0,-,1,-1": int, float, boolean,
    // text, existence and array count.
    auto readAll = [&](const rapidjson::Value& object, const std::vector<const char*>& order) {
        std::vector<std::string> seen;
        for (const char* key : order) {
            // The "-" default matters: without it a key that holds no text would give a null
            // pointer, which must not be appended to a std::string.
            const char* text = h->getStringValue(object, key, "-");
            seen.push_back(std::string(key) + "=" + std::to_string(h->getIntValue(object, key, -1)) + "," +
                           std::to_string(h->getFloatValue(object, key, -1)) + "," +
                           std::to_string(h->getBooleanValue(object, key, false)) + "," + text + "," +
                           std::to_string(h->checkMemberExists(object, key)) + "," +
                           std::to_string(h->getArrayCount(object, key, -1)) + "," +
                           std::to_string(h->getIntValue(h->getSubDictionary(object, key), "k", -1)) + "," +
                           h->getStringValue(object, key, "-")); // again, right after the same key
        }
        return seen;
    };
    // Taken before any index exists, so these lines come from the plain walk. Moving this below
    // the index would compare the index with itself.
    const std::vector<std::string> walked = readAll(doc, inOrder);
    EXPECT_EQ(h->getStringValue(doc, "name"), std::string("first"));
    {
        // The index is not handed to the getters; it works for reads of this object for as long as
        // it lives. The enclosing block therefore sets which reads are indexed.
        const JsonDictHelper::MemberIndex index(doc);
        EXPECT_EQ(readAll(doc, inOrder), walked);
        // Two further orders. With 0 the keys are reversed and the rotation does nothing; with 22
        // / 2 = 11 the reading starts at "n" and wraps round to "colorR". The expected lines are
        // moved in the same way, since each line belongs to its key.
        for (size_t middle : {size_t(0), inOrder.size() / 2}) {
            std::vector<const char*> order = inOrder;
            std::vector<std::string> expected = walked;
            if (middle == 0) {
                std::reverse(order.begin(), order.end());
                std::reverse(expected.begin(), expected.end());
            }
            std::rotate(order.begin(), order.begin() + long(middle), order.end());
            std::rotate(expected.begin(), expected.begin() + long(middle), expected.end());
            EXPECT_EQ(readAll(doc, order), expected) << "from " << middle;
        }
        {
            // An inner object indexed too, and one too small to index: both read right, and
            // so does the outer one meanwhile.
            const JsonDictHelper::MemberIndex inner(doc["sub"]);
            const JsonDictHelper::MemberIndex tiny(doc["list"]);
            EXPECT_EQ(h->getIntValue(doc["sub"], "k", -1), 12);
            // "e" is not in the inner object, whose keys are k, a, b, c and d, so a miss is tried
            // in it too.
            EXPECT_EQ(h->getIntValue(doc["sub"], "e", -1), -1);
            EXPECT_EQ(readAll(doc, inOrder), walked);
        }
        // The inner indexes have ended here; ending them must leave the outer one working.
        EXPECT_EQ(readAll(doc, inOrder), walked);
    }
    // With the outer index gone as well, reads must be back at the walk and not use anything the
    // index left behind.
    EXPECT_EQ(readAll(doc, inOrder), walked);
    // Indexing a null value has to be harmless, because a missing sub-dictionary reads as null.
    const JsonDictHelper::MemberIndex onNull(JsonDictHelper::nullValue());
    EXPECT_EQ(h->getIntValue(JsonDictHelper::nullValue(), "k", 7), 7);

    // An object larger than the index holds is walked.
    std::string wide = "{";
    // Builds {"k0":0,"k1":1,...,"k299":299}, with a comma before each member but the first.
    for (int i = 0; i < 300; ++i)
        wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    wide += "}";
    rapidjson::Document big;
    big.Parse(wide.c_str());
    ASSERT_FALSE(big.HasParseError());
    const JsonDictHelper::MemberIndex bigIndex(big);
    // The last of the 300 members is asked for: an index that quietly kept only the members it had
    // room for would miss this one.
    EXPECT_EQ(h->getIntValue(big, "k299", -1), 299);
    EXPECT_EQ(h->getIntValue(big, "k300", -1), -1);
}

namespace {

// Writes trees in the binary JSON tree layout.
struct TreeWriter
{
    // One attribute of the root object. The value is text for each type, numbers and booleans too:
    // a count is stored as "12.5".
    struct Attr
    {
        std::string name;
        // Goes into the first byte of the attribute's record; the loader derives the node type
        // from it, for booleans together with the value's first character.
        char type;
        std::string value;
    };

    // The position in this list is both the attribute index stored in a node and the position
    // among the root's children.
    std::vector<Attr> attrs;
    // Extra elements of an array attribute (string texts), when one is named "list".
    std::vector<std::string> listItems;

    // Zero-terminated texts one after another; the tree refers to them by their offset from the
    // start of the pool.
    std::vector<unsigned char> pool;
    // Appends a text and returns where it starts. After the empty text at 0, "root" lands at 1 and
    // the next text at 6. Equal texts are stored again rather than shared.
    uint32_t text(const std::string& s)
    {
        uint32_t at = static_cast<uint32_t>(pool.size());
        pool.insert(pool.end(), s.begin(), s.end());
        pool.push_back(0);
        return at;
    }

// GCC 12 at -O2 takes the vectors below for empty once this is inlined and warns of a write
// past their end; every caller has resized them first.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
    // Writes the low byte first: 0x01020304 becomes 04 03 02 01. The four bytes must already be
    // there, as nothing is grown here.
    static void put32(std::vector<unsigned char>& v, size_t at, uint32_t x)
    {
        for (int i = 0; i < 4; ++i)
            v[at + i] = static_cast<unsigned char>(x >> (8 * i));
    }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    // Appends one 16-byte node: object index at 0, attribute index at 2, child count at 4, value
    // offset at 8 and child offset at 12. The tests damage single fields by these positions, so a
    // change here has to be followed there.
    static void node(std::vector<unsigned char>& v, int16_t obj, int16_t attr, uint8_t count, uint32_t value,
                     uint32_t children)
    {
        size_t at = v.size();
        // Filling with zeros also sets bytes 5 to 7, which no line below writes.
        v.resize(at + 16, 0);
        std::memcpy(&v[at], &obj, 2);
        std::memcpy(&v[at + 2], &attr, 2);
        v[at + 4] = count;
        put32(v, at + 8, value);
        put32(v, at + 12, children);
    }

    // Data: object table, attribute area, node area, text pool.
    std::vector<unsigned char> data(uint32_t* attrArea, uint32_t* nodeArea, uint32_t* poolAt)
    {
        // file() may be called more than once on one writer. Without this the second call would
        // keep the old texts, and its offsets would differ from the first.
        pool.clear();
        uint32_t empty = text("");
        std::vector<unsigned char> objects(12, 0);
        put32(objects, 4, text("root"));
        put32(objects, 8, 0);
        std::vector<unsigned char> attrArea_;
        // An attribute record has room for the type and the name only; the value offsets are kept
        // here until the nodes are written.
        std::vector<uint32_t> values;
        for (const Attr& a : attrs) {
            size_t at = attrArea_.size();
            attrArea_.resize(at + 8, 0);
            attrArea_[at] = static_cast<unsigned char>(a.type);
            put32(attrArea_, at + 4, text(a.name));
            values.push_back(text(a.value));
        }
        std::vector<unsigned char> nodes;
        // The root is node 0 and has no attribute, hence -1. Its children start at 16, straight
        // after it; child offsets count from the start of the node area.
        node(nodes, 0, -1, static_cast<uint8_t>(attrs.size()), empty, 16);
        int listIndex = -1;
        for (size_t i = 0; i < attrs.size(); ++i) {
            bool isList = attrs[i].name == "list";
            if (isList) listIndex = static_cast<int>(i);
            // The list's items follow the root and all attribute nodes. With the eight attributes
            // of the sample that is 16 * 9 = 144. The other attributes have no children and keep
            // 0.
            uint32_t childrenAt = isList ? static_cast<uint32_t>(16 * (1 + attrs.size())) : 0;
            node(nodes, 0, static_cast<int16_t>(i), isList ? static_cast<uint8_t>(listItems.size()) : 0, values[i],
                 childrenAt);
        }
        // Items belong to no object, marked by -1, and their fields mean something else: the count
        // byte holds the node type, 5, and the last field the offset of the name. The order in
        // which the two texts enter the pool does not matter, as each call returns its own offset.
        if (listIndex >= 0)
            for (const std::string& item : listItems)
                node(nodes, -1, 0, 5, text(item), text("item"));
        // The object table comes first and needs no offset; the other three offsets are read from
        // the size just before each part is appended. For the sample they are 12, 12 + 8 * 8 = 76
        // and 76 + 11 * 16 = 252.
        std::vector<unsigned char> out = objects;
        *attrArea = static_cast<uint32_t>(out.size());
        out.insert(out.end(), attrArea_.begin(), attrArea_.end());
        *nodeArea = static_cast<uint32_t>(out.size());
        out.insert(out.end(), nodes.begin(), nodes.end());
        *poolAt = static_cast<uint32_t>(out.size());
        out.insert(out.end(), pool.begin(), pool.end());
        return out;
    }

    // Puts an 88-byte header before the data. It holds the plain size at 64, the compressed size
    // at 68, with 0 for plain data, and the attribute, node and pool offsets at 76, 80 and 84. The
    // offsets always refer to the uncompressed data.
    std::vector<unsigned char> file(bool compress)
    {
        uint32_t attrArea, nodeArea, poolAt;
        std::vector<unsigned char> d = data(&attrArea, &nodeArea, &poolAt);
        std::vector<unsigned char> payload = d;
        uint32_t compressed = 0;
        if (compress) {
            // compressBound gives the largest size the stream can take; compress2 then puts the
            // real length into len, and the spare bytes are cut off so that the file ends with the
            // stream.
            uLongf len = compressBound(d.size());
            payload.resize(len);
            compress2(payload.data(), &len, d.data(), d.size(), 9);
            payload.resize(len);
            compressed = static_cast<uint32_t>(len);
        }
        std::vector<unsigned char> f(88, 0);
        put32(f, 64, static_cast<uint32_t>(d.size()));
        put32(f, 68, compressed);
        put32(f, 76, attrArea);
        put32(f, 80, nodeArea);
        put32(f, 84, poolAt);
        f.insert(f.end(), payload.begin(), payload.end());
        return f;
    }
};

// Attributes that cover the value rules of the reader. The list is last on purpose: tests reach it
// as the eighth child, and its items are the last nodes.
TreeWriter sampleTree()
{
    TreeWriter w;
    w.attrs = {{"name", 'S', "panel"},     {"count", 'T', "12.5"},   {"flagOff", 'P', "0"}, {"flagOne", 'O', "1"},
               {"flagText", 'P', "false"}, {"nothing", 'S', "null"}, {"num", 'T', "null"},  {"list", 'R', ""}};
    w.listItems = {"a", "b"};
    return w;
}

// name=value lines of a whole tree, to compare two readings.
std::string dump(StudioLoader& loader, stExpStudioNode* node)
{
    // Name, type and value make one line, such as "item:5=b", followed by the lines of the
    // children. The children are neighbours in memory, so stepping the pointer reaches them.
    std::string out = std::string(node->getName(&loader)) + ":" + std::to_string(node->getType(&loader)) + "=" +
                      node->getValue(&loader) + "\n";
    stExpStudioNode* child = node->getChildArray(&loader);
    for (int i = 0; i < node->getChildNum(&loader); ++i)
        out += dump(loader, child + i);
    return out;
}

} // namespace

// Writes one tree in both storage forms and demands equal dumps, then checks the plain one field
// by field, so that two equally wrong readings do not pass.
TEST(BinaryJsonTree, PlainAndCompressedReadTheSame)
{
    TreeWriter w = sampleTree();
    std::vector<unsigned char> plain = w.file(false);
    std::vector<unsigned char> packed = w.file(true);
    StudioLoader a, b;
    ASSERT_TRUE(a.loadBuffer(plain.data(), plain.size()));
    ASSERT_TRUE(b.loadBuffer(packed.data(), packed.size()));
    std::string text = dump(a, a.getRootNode());
    EXPECT_EQ(text, dump(b, b.getRootNode()));

    stExpStudioNode* root = a.getRootNode();
    EXPECT_EQ(root->getType(&a), 3);
    EXPECT_STREQ(root->getName(&a), "root");
    ASSERT_EQ(root->getChildNum(&a), 8);
    stExpStudioNode* m = root->getChildArray(&a);
    EXPECT_STREQ(m[0].getName(&a), "name");
    EXPECT_STREQ(m[0].getValue(&a), "panel");
    EXPECT_EQ(m[1].getType(&a), 6);
    EXPECT_EQ(m[2].getType(&a), 1); // "0": false
    EXPECT_EQ(m[3].getType(&a), 2); // "1": true
    EXPECT_EQ(m[4].getType(&a), 2); // "false": only the first character counts
    // Text stored as "null" under an 'S' attribute reads as empty, while under 'T' it stays
    // "null". It is read twice because the second call must give the same answer as the first.
    EXPECT_STREQ(m[5].getValue(&a), "");
    EXPECT_STREQ(m[5].getValue(&a), "");
    EXPECT_STREQ(m[6].getValue(&a), "null");
    EXPECT_EQ(m[7].getType(&a), 4);
    ASSERT_EQ(m[7].getChildNum(&a), 2);
    stExpStudioNode* items = m[7].getChildArray(&a);
    EXPECT_EQ(items[1].getType(&a), 5);
    EXPECT_STREQ(items[1].getName(&a), "item");
    EXPECT_STREQ(items[1].getValue(&a), "b");

    // A second file on the same loader keeps the first tree.
    TreeWriter other;
    other.attrs = {{"x", 'T', "1"}};
    std::vector<unsigned char> second = other.file(false);
    // Loading again reports success but changes nothing: the root still has eight children, not
    // the one of the second file. Another file needs another loader.
    EXPECT_TRUE(a.loadBuffer(second.data(), second.size()));
    EXPECT_EQ(a.getRootNode()->getChildNum(&a), 8);
}

// The child count is one byte, so 255 is the most a node can have; one more would be stored as 0.
// The last child, at 254, shows that the count is not taken for a signed number.
TEST(BinaryJsonTree, AFullByteOfChildren)
{
    TreeWriter w;
    w.attrs = {{"list", 'R', ""}};
    for (int i = 0; i < 255; ++i)
        w.listItems.push_back(std::to_string(i));
    std::vector<unsigned char> f = w.file(true);
    StudioLoader loader;
    ASSERT_TRUE(loader.loadBuffer(f.data(), f.size()));
    stExpStudioNode* list = loader.getRootNode()->getChildArray(&loader);
    ASSERT_EQ(list->getChildNum(&loader), 255);
    EXPECT_STREQ(list->getChildArray(&loader)[254].getValue(&loader), "254");
}

// Each case spoils one thing in a file that would otherwise load. A refusal means both a false
// result and no root, so that no caller can walk a half-read tree.
TEST(BinaryJsonTree, DamagedFilesAreRefused)
{
    TreeWriter w = sampleTree();
    std::vector<unsigned char> good = w.file(false);
    std::vector<unsigned char> packed = w.file(true);
    // Takes the file by value, so each case starts from the undamaged bytes.
    auto patched = [](std::vector<unsigned char> f, size_t at, uint32_t value) {
        TreeWriter::put32(f, at, value);
        return f;
    };
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // The patches hit the header fields of TreeWriter::file. The huge size is 2^32 - 16: added to
    // the 88 header bytes in 32 bits it would wrap to 72 and look as if it fitted. The last row
    // states four bytes less than the stream really yields.
    std::vector<Case> cases = {
        {"shorter than the header", std::vector<unsigned char>(good.begin(), good.begin() + 60)},
        {"truncated data", std::vector<unsigned char>(good.begin(), good.end() - 10)},
        {"truncated stream", std::vector<unsigned char>(packed.begin(), packed.end() - 5)},
        {"size past the file", patched(good, 64, 1u << 20)},
        {"huge size", patched(good, 64, 0xFFFFFFF0u)},
        {"zero size", patched(good, 64, 0)},
        {"node area outside", patched(good, 80, 0x7FFFFFFFu)},
        {"text pool outside", patched(good, 84, 100000)},
        {"compressed size past the file", patched(packed, 68, 1u << 20)},
        {"inflates to another size", patched(packed, 64, static_cast<uint32_t>(good.size() - 88 - 4))},
    };
    // The damage starts 12 bytes into the stream, so the header's sizes and offsets stay right and
    // only the decompression can notice it.
    std::vector<unsigned char> garbled = packed;
    for (size_t i = 100; i < garbled.size(); ++i)
        garbled[i] ^= 0x5A;
    cases.push_back({"corrupt stream", garbled});
    // Each case needs a fresh loader, since one that holds a tree keeps it and its root would not
    // be null.
    for (const Case& c : cases) {
        StudioLoader loader;
        EXPECT_FALSE(loader.loadBuffer(c.bytes.data(), c.bytes.size())) << c.what;
        EXPECT_EQ(loader.getRootNode(), nullptr) << c.what;
    }
    StudioLoader none;
    EXPECT_FALSE(none.loadBuffer(nullptr, 0));
}

// Tells two kinds of bad offset apart: a child range outside the data fails the load, while a bad
// object index or text offset lets the tree load and reads as empty.
TEST(BinaryJsonTree, OffsetsInsideNodesAreChecked)
{
    TreeWriter w = sampleTree();
    uint32_t nodeArea = 0;
    {
        // Children far outside: the whole tree is refused when it is loaded.
        std::vector<unsigned char> f = w.file(false);
        std::memcpy(&nodeArea, &f[80], 4);
        // Byte 12 of the root node is its child offset. For the sample it sits at 88 + 76 + 12 =
        // 176 in the file.
        TreeWriter::put32(f, 88 + nodeArea + 12, 0x00FFFFFFu);
        StudioLoader loader;
        EXPECT_FALSE(loader.loadBuffer(f.data(), f.size()));
        EXPECT_EQ(loader.getRootNode(), nullptr);
    }
    // A member with a bad object index and a text offset outside read as empty.
    std::vector<unsigned char> f = w.file(false);
    uint32_t firstChild = 0;
    std::memcpy(&firstChild, &f[88 + nodeArea + 12], 4);
    // The first child's place in the file: header, node area, then the root's child offset, here
    // 88 + 76 + 16 = 180. nodeArea still holds what the block above read, which is right because
    // the same tree is written again.
    const size_t member = 88 + nodeArea + firstChild;
    // The object table has a single entry, so index 500 lies far outside it.
    int16_t badObject = 500;
    std::memcpy(&f[member], &badObject, 2);
    // The second child follows 16 bytes on, and its value offset is at byte 8 of the node.
    TreeWriter::put32(f, member + 16 + 8, 0xFFFFFF00u);
    StudioLoader loader;
    ASSERT_TRUE(loader.loadBuffer(f.data(), f.size()));
    stExpStudioNode* r = loader.getRootNode();
    stExpStudioNode* m = r->getChildArray(&loader);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getName(&loader), "");
    EXPECT_EQ(m->getType(&loader), 0);
    EXPECT_STREQ(m[1].getValue(&loader), "");
}

// Each node may be claimed by one parent only. The root owns itself and its eight children, and
// the list is made to claim some of those again, which would turn the tree into a graph or a
// cycle.
TEST(BinaryJsonTree, ChildRangesSharedByTwoParentsAreRefused)
{
    // Bounded: a shared range taken, one holding the root among them, would read the tree again within itself.
    talp::test::MemoryBound bound("shared child ranges", size_t(512) << 20);
    TreeWriter w = sampleTree();
    std::vector<unsigned char> f = w.file(false);
    uint32_t nodeArea = 0, rootChildren = 0;
    std::memcpy(&nodeArea, &f[80], 4);
    std::memcpy(&rootChildren, &f[88 + nodeArea + 12], 4);
    // The unchanged file has to load, so that the refusals below can only come from the patched
    // range.
    StudioLoader whole;
    ASSERT_TRUE(whole.loadBuffer(f.data(), f.size()));
    // The list member (the root's eighth child) takes the root's first seven children as its own.
    const size_t list = 88 + nodeArea + rootChildren + 7 * 16;
    struct Case
    {
        const char* what;
        uint32_t childrenOffset;
        uint8_t count;
    };
    // In bytes of the node area the claimed ranges are 16 to 127, 112 to 143, 0 to 15 and 32 to
    // 47. The root and its children fill 0 to 143, so each of them is already taken; the list's
    // own items start at 144.
    for (const Case& c :
         {Case{"the same range", rootChildren, 7}, Case{"a range overlapping by one", rootChildren + 6 * 16, 2},
          Case{"a range holding the root", 0, 1},
          // Only the root's second child, a plain value: no claimed range starts inside it.
          Case{"a range starting inside the root's", rootChildren + 16, 1}}) {
        std::vector<unsigned char> shared = f;
        // Byte 4 is the child count and byte 12 the child offset; both change together to describe
        // the new range.
        shared[list + 4] = c.count;
        TreeWriter::put32(shared, list + 12, c.childrenOffset);
        StudioLoader loader;
        EXPECT_FALSE(loader.loadBuffer(shared.data(), shared.size())) << c.what;
        EXPECT_EQ(loader.getRootNode(), nullptr) << c.what;
    }
}
