/*
 * Checks the byte stream that packs fields at explicit positions, first by its raw bytes and then
 * by reading them back. Each write case opens a buffer with startWrite(), writes fields in any
 * order and takes the bytes with endWrite(), which can be called repeatedly to look at the buffer
 * in between. Text goes in as UTF-8 and is stored as GBK. Fields that do not fit are skipped, and
 * reads outside the data give zero or an empty string.
 */
#include "game/Classes/zqByteStream.h"
#include "game/Classes/zqFunction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class ByteStream : public ::testing::Test
{
protected:
    void SetUp() override { bs = zqByteStream::getInstance(1024); }
    // What was written becomes what is read.
    void loop(int32_t length)
    {
        std::string bytes = bs->endWrite(length);
        // The reads follow after this local string is gone, so startRead() has to keep bytes of
        // its own.
        bs->startRead(bytes.data(), int32_t(bytes.size()), int32_t(bytes.size()));
    }
    std::string written(int32_t length) { return bs->endWrite(length); }
    zqByteStream* bs = nullptr;
};

const std::string kNi = "\xe4\xbd\xa0";        // U+4F60, GBK C4 E3
const std::string kEmoji = "\xf0\x9f\x98\x80"; // not in GBK

TEST_F(ByteStream, EveryFieldKindRoundTripsAtItsPosition)
{
    ASSERT_TRUE(bs->startWrite(64));
    bs->writeByte(0, 0xAB);
    bs->writeShort(1, -2);
    bs->writeInt(3, -123456789);
    bs->writeUInt(7, 4000000000u);
    bs->writeDouble(11, -1.5e300);
    std::string text = "ab" + kNi;
    bs->writeString(19, text.data(), text.size(), 32);
    bs->writeChars(26, kNi.data(), kNi.size(), int32_t(kNi.size()));
    bs->writeCString(30, "xyz", 3, 3);

    std::string out = written(64);
    ASSERT_EQ(out.size(), 64u);
    // Multi-byte numbers are stored low byte first: -2 becomes FE FF. They need no alignment, as
    // the short at position 1 shows.
    EXPECT_EQ(std::string(out, 0, 3), std::string("\xAB\xFE\xFF", 3));
    // The leading byte counts GBK bytes, not characters: two letters and one Chinese character
    // give 4. writeChars() writes the same kind of field, while writeCString() has no count and
    // ends with a zero.
    EXPECT_EQ(std::string(out, 19, 5), std::string("\x04"
                                                   "ab\xC4\xE3",
                                                   5));
    EXPECT_EQ(std::string(out, 26, 3), std::string("\x02\xC4\xE3", 3));
    EXPECT_EQ(std::string(out, 30, 4), std::string("xyz\0", 4));

    loop(64);
    EXPECT_EQ(bs->readByte(0), 0xAB);
    EXPECT_EQ(bs->readShort(1), -2);
    EXPECT_EQ(bs->readInt(3), -123456789);
    EXPECT_EQ(bs->readUInt(7), 4000000000u);
    EXPECT_EQ(bs->readDouble(11), -1.5e300);
    EXPECT_EQ(bs->readString(19, 32), text);
    EXPECT_EQ(bs->readString(26, 2), kNi);
    EXPECT_EQ(bs->readChars(30, 4), "xyz");
}

TEST_F(ByteStream, FixedWidthBoundsAndWrapping)
{
    ASSERT_TRUE(bs->startWrite(10));
    bs->writeInt(8, 0x11223344); // needs 4 bytes, only 2 left
    bs->writeShort(8, 0x5566);
    bs->writeByte(-1, 1);
    bs->writeByte(0, 300);
    bs->writeDouble(3, 1.0); // 3 + 8 > 10
    // Only two writes take effect: 300 is cut to 2C, and the short fills the last two bytes. A
    // number that would cross the end is dropped whole, never written in part.
    EXPECT_EQ(written(10), std::string("\x2C\0\0\0\0\0\0\0\x66\x55", 10));

    std::string ff(8, '\xFF');
    bs->startRead(ff.data(), 8, 8);
    EXPECT_EQ(bs->readShort(0), -1);
    EXPECT_EQ(bs->readInt(0), -1);
    EXPECT_EQ(bs->readUInt(0), 4294967295u);
    EXPECT_EQ(bs->readByte(8), 0);
    EXPECT_EQ(bs->readByte(-1), 0);
    EXPECT_EQ(bs->readInt(5), 0);
    EXPECT_EQ(bs->readDouble(1), 0.0);
    EXPECT_EQ(bs->readInt(2147483646), 0); // p + 4 must not overflow
}

TEST_F(ByteStream, StringFieldRules)
{
    ASSERT_TRUE(bs->startWrite(600));
    bs->writeString(0, "", 0, 10);
    EXPECT_EQ(written(1), std::string("\0", 1));

    // 128 characters of two GBK bytes each: 256 bytes cannot be counted by one byte.
    std::string longText;
    for (int i = 0; i < 128; ++i)
        longText += kNi;
    // The 7 is a marker: if it is still there after the write, the field was left untouched,
    // including its length byte.
    bs->writeByte(5, 7);
    bs->writeString(5, longText.data(), longText.size(), 1000);
    EXPECT_EQ(bs->endWrite(6)[5], 7);

    std::string withEuro = "a" + kEmoji;
    bs->writeString(5, withEuro.data(), withEuro.size(), 10);
    EXPECT_EQ(bs->endWrite(6)[5], 7); // nothing written
    // The two functions differ on text that GBK cannot hold: writeString() leaves the field alone,
    // while writeChars() stores a zero length.
    bs->writeChars(5, withEuro.data(), withEuro.size(), int32_t(withEuro.size()));
    EXPECT_EQ(bs->endWrite(6)[5], 0); // the empty string

    // A cut inside a character makes the text unconvertible: nothing written.
    bs->writeByte(20, 9);
    bs->writeString(20, kNi.data(), kNi.size(), 2);
    EXPECT_EQ(bs->endWrite(21)[20], 9);
    // A field that does not fit.
    bs->writeString(598, "abc", 3, 10);
    EXPECT_EQ(bs->endWrite(600)[598], 0);

    std::string field = std::string("\x05hello", 6);
    bs->startRead(field.data(), 6, 6);
    // The length byte says 5. A maximum of 4 is refused outright rather than returning the first
    // four letters.
    EXPECT_EQ(bs->readString(0, 4), ""); // length byte beyond the maximum
    EXPECT_EQ(bs->readString(0, 5), "hello");
    EXPECT_EQ(bs->readString(0, 7), ""); // p + m beyond the buffer
    std::string padded("hi\0\0\0", 5);
    bs->startRead(padded.data(), 5, 5);
    EXPECT_EQ(bs->readChars(0, 5), "hi");
    EXPECT_EQ(bs->readChars(0, 6), "");
}

TEST_F(ByteStream, ScriptLengthsAreClampedToTheirStrings)
{
    // A length beyond the string must not read past it.
    ASSERT_TRUE(bs->startWrite(32));
    bs->writeCString(0, "abc", 3, 3);
    EXPECT_EQ(written(4), std::string("abc\0", 4));
    bs->writeCString(4, "ab", 2, 6);
    // The string holds two bytes although six are asked for. The other four are filled with zeros
    // and the closing zero follows, seven bytes in all.
    EXPECT_EQ(std::string(written(11), 4), std::string("ab\0\0\0\0\0", 7));
    bs->writeCString(0, "abc", 3, 32); // p + n >= writeLength
    bs->writeChars(12, "xy", 2, 10);
    EXPECT_EQ(std::string(written(15), 12), std::string("\x02xy", 3));
    bs->writeChars(2147483640, "xy", 2, 100); // no overflow
    bs->writeCString(100, "xy", 2, 2147483647);

    EXPECT_EQ(bs->endWrite(0), "");
    EXPECT_EQ(bs->endWrite(-5), "");
    // A length above the buffer is cut to its 32 bytes, whereas zero and negative ones give an
    // empty string.
    EXPECT_EQ(bs->endWrite(1 << 30).size(), 32u);
    EXPECT_EQ(bs->getWriteBuffer(33), nullptr);
    EXPECT_NE(bs->getWriteBuffer(32), nullptr);

    bs->startRead("abc", 8, 3);
    // The announced length stays 8 although only three bytes exist; the missing ones read as zero.
    EXPECT_EQ(bs->getReadLength(), 8);
    EXPECT_EQ(bs->readInt(4), 0);
    EXPECT_FALSE(bs->startRead("abc", -1, 3));
    // A refused call leaves the previous state in place, so the earlier lengths still hold for
    // reading and for writing.
    EXPECT_EQ(bs->getReadLength(), 8);
    EXPECT_FALSE(bs->startWrite(-1));
    EXPECT_EQ(bs->getWriteLength(), 32);
}

TEST_F(ByteStream, IntAndUIntWriteTheSameBytes)
{
    ASSERT_TRUE(bs->startWrite(8));
    bs->writeInt(0, -1);
    bs->writeUInt(4, 4294967295u);
    std::string out = written(8);
    EXPECT_EQ(std::string(out, 0, 4), std::string(out, 4, 4));
}

} // namespace
