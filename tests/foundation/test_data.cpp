/*
 * Exercises Data as the owner of one heap buffer: deep copies, moves that pass the same allocation
 * on, and raw hand-overs into and out of the object. Content is compared as text through makeData
 * and textOf, ownership by comparing getBytes() pointers. A move or hand-over must leave the
 * source empty, or two objects would own the same bytes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "talp/foundation/Data.h"

using namespace talp;

namespace {

// strlen leaves out the terminating zero, so makeData("abc") gives a size of 3.
Data makeData(const char* text)
{
    Data d;
    d.copy(reinterpret_cast<const unsigned char*>(text), static_cast<ssize_t>(strlen(text)));
    return d;
}

// Built from pointer and size, so the stored bytes need no terminator.
std::string textOf(const Data& d)
{
    return std::string(reinterpret_cast<const char*>(d.getBytes()), static_cast<size_t>(d.getSize()));
}

} // namespace

TEST(Data, EmptyByDefaultAndNullConstant)
{
    Data d;
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(d.getBytes(), nullptr);
    EXPECT_EQ(d.getSize(), 0);
    EXPECT_TRUE(Data::Null.isNull());
}

TEST(Data, CopyWithZeroOrNegativeSizeLeavesEmpty)
{
    const unsigned char bytes[] = {1, 2, 3};
    for (ssize_t size : {ssize_t(0), ssize_t(-4)}) {
        // Starting from a filled object shows that a size of 0 or -4 drops the old content instead
        // of keeping it.
        Data d = makeData("abc");
        d.copy(bytes, size);
        EXPECT_TRUE(d.isNull());
        EXPECT_EQ(d.getBytes(), nullptr);
        EXPECT_EQ(d.getSize(), 0);
    }
}

TEST(Data, CopyIsDeep)
{
    unsigned char bytes[] = {'h', 'i'};
    Data d;
    d.copy(bytes, 2);
    // If d had kept only the pointer, this write would turn its text into "xi".
    bytes[0] = 'x';
    EXPECT_EQ(textOf(d), "hi");
    EXPECT_NE(d.getBytes(), bytes);

    Data copied(d);
    EXPECT_EQ(textOf(copied), "hi");
    EXPECT_NE(copied.getBytes(), d.getBytes());

    Data assigned = makeData("other");
    assigned = d;
    EXPECT_EQ(textOf(assigned), "hi");
    EXPECT_NE(assigned.getBytes(), d.getBytes());
}

TEST(Data, CopyFromOwnBufferKeepsContent)
{
    Data d = makeData("hello");
    // The source lies inside the buffer being replaced: three bytes from offset 1 of "hello" are
    // "ell". They must be read before the old buffer goes away.
    d.copy(d.getBytes() + 1, 3);
    EXPECT_EQ(textOf(d), "ell");
}

TEST(Data, MoveTakesBufferAndEmptiesSource)
{
    Data src = makeData("payload");
    unsigned char* buffer = src.getBytes();

    Data moved(std::move(src));
    EXPECT_EQ(moved.getBytes(), buffer);
    EXPECT_EQ(moved.getSize(), 7);
    EXPECT_TRUE(src.isNull());
    EXPECT_EQ(src.getBytes(), nullptr);

    // Moving into an object that holds a buffer replaces (and frees) it.
    Data target = makeData("old");
    target = std::move(moved);
    EXPECT_EQ(target.getBytes(), buffer);
    EXPECT_EQ(textOf(target), "payload");
    EXPECT_TRUE(moved.isNull());
}

TEST(Data, FastSetTakesOwnershipAndSizeZeroIsNull)
{
    // Comes from malloc because d takes it over; the buffer that takeBuffer gives back is likewise
    // released with free.
    auto* buffer = static_cast<unsigned char*>(malloc(4));
    memcpy(buffer, "abcd", 4);
    Data d;
    d.fastSet(buffer, 4);
    EXPECT_EQ(d.getBytes(), buffer);
    EXPECT_EQ(textOf(d), "abcd");

    Data zero;
    zero.fastSet(static_cast<unsigned char*>(malloc(1)), 0);
    // isNull goes by the size, not the pointer: this one-byte allocation counts as null yet is
    // still held until clear().
    EXPECT_NE(zero.getBytes(), nullptr);
    EXPECT_TRUE(zero.isNull());
    zero.clear();
    EXPECT_EQ(zero.getBytes(), nullptr);
}

TEST(Data, TakeBufferHandsOwnershipOver)
{
    Data d = makeData("xyz");
    ssize_t size = 0;
    unsigned char* buffer = d.takeBuffer(&size);
    EXPECT_EQ(size, 3);
    EXPECT_TRUE(d.isNull());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "xyz");
    // After takeBuffer the caller owns the bytes, so d will not release them.
    free(buffer);
}
