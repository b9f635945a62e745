/*
 * Writes small map files byte by byte, opens them with kestmap and checks what the reader makes of
 * them. A file is a 52-byte header, with width and height as its first two 16-bit values, followed
 * by one record per cell in column order, so cell (x, y) is record x * height + y. The header's
 * format sets the record size, and with it which tile fields are stored and which read as zero.
 * The tests set bytes through MapWriter and must write the file before constructing the reader,
 * because the blocked grid is fixed when the file is opened. They also pin down cells off the map,
 * files shorter or longer than their header says, and the caching of tiles.
 */
#include "game/Classes/kestmap.h"

#include "GameTestSupport.h"
#include "tests/support/MemoryBound.h"

#include <climits>
#include <cstring>
#include <random>

using gametest::MapWriter;
using gametest::ScratchDir;

namespace {

// Stored bytes 0-35 of a record with every field distinct and the flag bits clear.
void fillPattern(uint8_t* r, int size)
{
    // 16-bit values are stored low byte first, so 0x34, 0x12 reads as 0x1234. The high bytes of
    // the first three values and byte 8 stay below 0x80, which keeps the blocked and blend bits
    // clear. Bytes 17 and 25 belong to no field checked below, so their odd values show up if a
    // field is read one byte off. The letters after the zero at byte 33 must not appear in the
    // text.
    static const uint8_t pattern[36] = {0x34, 0x12, 0x56, 0x34, 0x78, 0x56, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                        0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x99, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                                        0x00, 0x77, 0x1B, 0x1C, 0x1D, 0x1E, 'a',  'b',  'c',  0,    'z',  'q'};
    // The pattern has 36 bytes, the largest record size, so size must not be greater. A shorter
    // record takes only the beginning.
    std::memcpy(r, pattern, size);
}

} // namespace

TEST(KestMap, RecordSizeFollowsFormatAndFieldsDecode)
{
    struct Case
    {
        uint8_t format;
        int recordSize;
    };
    // Format 2 has 14 bytes and format 6 has 36. The others stand for the default of 12, with 255
    // showing that an unknown format is read that way and not refused.
    const Case cases[] = {{0, 12}, {1, 12}, {2, 14}, {3, 12}, {6, 36}, {255, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        ScratchDir dir;
        MapWriter w(3, 4, c.format);
        // Checked before the records are filled, so a writer that disagrees with the table stops
        // here and not in a puzzling field mismatch.
        ASSERT_EQ(w.recordSize, c.recordSize);
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 4; ++y)
                fillPattern(w.record(x, y), w.recordSize);
        w.write(dir.file("m.map"));

        kestmap map(dir.file("m.map"));
        ASSERT_TRUE(map.isValid());
        EXPECT_EQ(map.getw(), 3);
        EXPECT_EQ(map.geth(), 4);
        EXPECT_EQ(map.getRecordSize(), c.recordSize);
        // The last cell, record 2 * 4 + 3 = 11 of 0 to 11, so a wrong record size would move the
        // read to another place in the file.
        kestmaptile* t = map.gettile(2, 3);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->bgidx, 0x1234);
        EXPECT_EQ(t->mididx, 0x3456);
        EXPECT_EQ(t->objidx, 0x5678);
        EXPECT_EQ(t->doorIndex, 7);
        EXPECT_EQ(t->doorOffset, 8);
        EXPECT_EQ(t->aniFrame, 9);
        EXPECT_FALSE(t->blend);
        EXPECT_EQ(t->aniTick, 0x0A);
        EXPECT_EQ(t->objFileIdx, 0x0B);
        EXPECT_EQ(t->light, 0x0C);
        EXPECT_TRUE(t->canWalk);
        EXPECT_TRUE(t->canFly);
        EXPECT_FALSE(t->doorOpen);
        // Fields past the end of a short record must read as zero, not as bytes of the next
        // record.
        bool has14 = c.recordSize >= 14, has36 = c.recordSize == 36;
        EXPECT_EQ(t->tileLib, has14 ? 0x0D : 0);
        EXPECT_EQ(t->smTileLib, has14 ? 0x0E : 0);
        EXPECT_EQ(t->aniNo, has36 ? 0x100F : 0);
        EXPECT_EQ(t->aniLib, has36 ? 0x11 : 0);
        EXPECT_EQ(t->smTilesAniFrameAndSpeed, has36 ? 0x1413 : 0);
        EXPECT_EQ(t->smTilesAniCount, has36 ? 0x15 : 0);
        EXPECT_EQ(t->aniCount, has36 ? 0x16 : 0);
        EXPECT_EQ(t->aniFrameAndSpeed, has36 ? 0x1817 : 0);
        EXPECT_EQ(t->reverse, 0);
        EXPECT_EQ(t->offsetx, has36 ? 0x1C1B : 0);
        EXPECT_EQ(t->offsety, has36 ? 0x1E1D : 0);
        EXPECT_STREQ(t->reversed, has36 ? "abc" : "");
        // 0x1413 is below 0x2000, so the mask changes nothing here. FlagBitsDecode uses values
        // with the top bits set to show that they are dropped.
        EXPECT_EQ(t->midAniOfs, has36 ? (0x1413 & 0x1FFF) : 0);
        EXPECT_EQ(t->midAniCnt, has36 ? 0x15 : 0);
        EXPECT_FALSE(t->midAniBlend);
        EXPECT_EQ(t->aniOfs, has36 ? (0x1817 & 0x1FFF) : 0);
        EXPECT_EQ(t->aniCnt, has36 ? 0x16 : 0);
        EXPECT_FALSE(t->aniBlend);
    }
}

TEST(KestMap, FlagBitsDecode)
{
    ScratchDir dir;
    // Format 6, because the offsets set below go up to byte 35 and the shorter records have no
    // room for them.
    MapWriter w(4, 2, 6);
    // Bit 15 is the flag and the low 15 bits are the value, so 0x8005 must decode as index 5 on a
    // blocked cell.
    w.setU16(0, 0, 0, 0x8005);  // bgidx blocked
    w.setU16(0, 1, 4, 0x8003);  // objidx blocked
    w.setU16(1, 0, 2, 0x8007);  // mididx bit 15 only
    w.record(1, 0)[8] = 0x85;   // aniFrame blended
    // The low four bits of this byte become r1 to r4: 3 is 1 + 2 and yet sets r1, r2 and r3, while
    // 4 sets r4 alone. The expectations below hold both cases, so this is not a plain bit per
    // flag.
    w.record(1, 0)[24] = 3;     // reverse
    w.record(1, 1)[24] = 4;     // reverse
    // The low 13 bits are the offset: 0xE123 & 0x1FFF is 0x0123. In the count byte 0x83 the top
    // bit is the blend flag and the rest, 3, is the count.
    w.setU16(2, 0, 18, 0xE123); // middle animation
    w.record(2, 0)[20] = 0x83;
    // A nonzero aniNo is needed for the object animation to be decoded at all; cell (2, 0) leaves
    // it at 0 and gets offset 0.
    w.setU16(2, 1, 14, 9); // object animation
    w.setU16(2, 1, 22, 0xFFFF);
    w.record(2, 1)[21] = 0xFE;
    std::memcpy(w.record(3, 0) + 30, "abcdef", 6); // no terminator inside the six bytes
    w.write(dir.file("m.map"));

    kestmap map(dir.file("m.map"));
    kestmaptile* t = map.gettile(0, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->bgidx, 5);
    EXPECT_FALSE(t->canWalk);
    EXPECT_TRUE(t->canFly);
    EXPECT_TRUE(map.getBlock(0, 0));

    t = map.gettile(0, 1);
    EXPECT_EQ(t->objidx, 3);
    EXPECT_FALSE(t->canWalk);
    EXPECT_FALSE(t->canFly);
    EXPECT_TRUE(map.getBlock(0, 1));

    t = map.gettile(1, 0);
    EXPECT_EQ(t->mididx, 7);
    EXPECT_TRUE(t->canWalk);
    EXPECT_FALSE(map.getBlock(1, 0));
    EXPECT_EQ(t->aniFrame, 5);
    EXPECT_TRUE(t->blend);
    EXPECT_TRUE(t->r1 && t->r2 && t->r3);
    EXPECT_FALSE(t->r4);

    t = map.gettile(1, 1);
    EXPECT_FALSE(t->r1 || t->r2 || t->r3);
    EXPECT_TRUE(t->r4);

    t = map.gettile(2, 0);
    EXPECT_EQ(t->midAniOfs, 0x0123);
    EXPECT_EQ(t->midAniCnt, 3);
    EXPECT_TRUE(t->midAniBlend);
    EXPECT_EQ(t->smTilesAniCount, 0x83); // raw byte kept
    EXPECT_EQ(t->aniOfs, 0);             // aniNo is 0 here
    EXPECT_FALSE(t->aniBlend);

    t = map.gettile(2, 1);
    EXPECT_EQ(t->aniOfs, 0x1FFF);
    EXPECT_EQ(t->aniCnt, 0x7E);
    EXPECT_TRUE(t->aniBlend);
    EXPECT_EQ(t->midAniCnt, 0);

    t = map.gettile(3, 0);
    EXPECT_EQ(std::string(t->reversed, 6), "abcdef");
}

TEST(KestMap, EveryCellOffTheMapIsBlocked)
{
    ScratchDir dir;
    MapWriter w(3, 4, 0); // all walkable, including (0, 3) that x*h+y for (1, -1) would reach
    w.write(dir.file("m.map"));
    kestmap map(dir.file("m.map"));
    // Several of these would land on a real record if only the index were checked: (0, 4) gives 4,
    // which is cell (1, 0), and (2, -1) gives 7, which is cell (1, 3). The INT_MIN and INT_MAX
    // pairs would overflow an int index, so the range test has to come before the multiplication.
    const int offMap[][2] = {{-1, 0},  {3, 0}, {0, 4},       {1, -1},      {2, -1},      {0, -1},
                             {-1, -1}, {3, 4}, {INT_MIN, 0}, {0, INT_MIN}, {INT_MAX, 0}, {0, INT_MAX}};
    for (const auto& p : offMap) {
        EXPECT_TRUE(map.getBlock(p[0], p[1])) << p[0] << "," << p[1];
        EXPECT_EQ(map.gettile(p[0], p[1]), nullptr) << p[0] << "," << p[1];
    }
    // Shows that the cells themselves are walkable, so the blocked answers above come from the
    // range check and not from the records.
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 4; ++y)
            EXPECT_FALSE(map.getBlock(x, y));
}

// None of 12, 14 and 36 divides 1,024, so a batch of that size cannot end on a record boundary by
// itself: 85 records of 12 bytes leave 4 bytes over. A scan that loses its place there gives wrong
// cells from then on.
TEST(KestMap, BlockedGridMatchesRecordsAcrossScanBatches)
{
    // 37 x 29 cells need several 1,024-byte batches for every record size.
    for (uint8_t format : {uint8_t(0), uint8_t(2), uint8_t(6)}) {
        SCOPED_TRACE(int(format));
        ScratchDir dir;
        MapWriter w(37, 29, format);
        // A fixed seed per format gives the same grid on each run with the same library, so a
        // failing cell can be found again.
        std::mt19937 rng(format + 1);
        std::vector<int> expect(37 * 29);
        for (int x = 0; x < 37; ++x)
            for (int y = 0; y < 29; ++y) {
                int kind = rng() % 4; // 0 free, 1 bg blocked, 2 obj blocked, 3 mid bit only
                uint8_t* r = w.record(x, y);
                // Byte 1 is the high byte of the first 16-bit value, so 0x80 there is its bit 15.
                // Bytes 5 and 3 are the same for the third and second values.
                if (kind == 1) r[1] |= 0x80;
                if (kind == 2) r[5] |= 0x80;
                if (kind == 3) r[3] |= 0x80;
                expect[x * 29 + y] = kind == 1 || kind == 2;
            }
        // More records than width x height: the extra ones are all blocked and must not count.
        std::vector<uint8_t> extra(size_t(w.recordSize) * 50, 0xFF);
        w.write(dir.file("m.map"), -1, extra);
        kestmap map(dir.file("m.map"));
        for (int x = 0; x < 37; ++x)
            for (int y = 0; y < 29; ++y)
                ASSERT_EQ(map.getBlock(x, y), bool(expect[x * 29 + y])) << x << "," << y;
    }
}

// With a size of 0 by 0 even (0, 0) is off the map, hence blocked. That differs from a cell inside
// the map whose record is absent, which is walkable in the next test.
TEST(KestMap, MissingFileGivesInvalidEmptyReader)
{
    kestmap map("/nonexistent/dir/none.map");
    EXPECT_FALSE(map.isValid());
    EXPECT_EQ(map.getw(), 0);
    EXPECT_EQ(map.geth(), 0);
    EXPECT_TRUE(map.getBlock(0, 0));
    EXPECT_EQ(map.gettile(0, 0), nullptr);
}

TEST(KestMap, ShortFileLeavesMissingCellsWalkableAndUnreadable)
{
    ScratchDir dir;
    MapWriter w(4, 4, 2);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            w.setBlocked(x, y);
    w.write(dir.file("m.map"), 6); // cells of column 0 and (1,0), (1,1) only
    kestmap map(dir.file("m.map"));
    ASSERT_TRUE(map.isValid());
    // Cell (1, 1) is record 1 * 4 + 1 = 5, the last of the six written, and (1, 2) is record 6,
    // the first one absent. All cells were set blocked, so a walkable answer can only mean that no
    // record was read.
    EXPECT_TRUE(map.getBlock(1, 1));
    EXPECT_NE(map.gettile(1, 1), nullptr);
    EXPECT_FALSE(map.getBlock(1, 2));
    EXPECT_EQ(map.gettile(1, 2), nullptr);
    EXPECT_FALSE(map.getBlock(3, 3));
    EXPECT_EQ(map.gettile(3, 3), nullptr);

    // A header cut short reads its missing bytes as zero and holds no records.
    gametest::writeBytes(dir.file("h.map"), {0x05, 0x00, 0x07});
    kestmap tiny(dir.file("h.map"));
    EXPECT_TRUE(tiny.isValid());
    EXPECT_EQ(tiny.getw(), 5);
    EXPECT_EQ(tiny.geth(), 7);
    EXPECT_EQ(tiny.getRecordSize(), 12);
    EXPECT_FALSE(tiny.getBlock(0, 0));
    EXPECT_EQ(tiny.gettile(0, 0), nullptr);
}

TEST(KestMap, HugeHeaderOnSmallFileCostsOnlyWhatTheFileHolds)
{
    // Bounded: a map sized by its header would take 51 GiB.
    talp::test::MemoryBound bound("a huge map header", size_t(512) << 20);
    ScratchDir dir;
    // Only the records of this writer are used, not its header. With x = 0 the record number is y
    // for any height, so its ten cells fit column 0 of the huge map.
    MapWriter w(1, 10, 0);
    w.setBlocked(0, 9);
    std::vector<uint8_t> bytes(52, 0);
    gametest::putU16(bytes, 0, 65535);
    gametest::putU16(bytes, 2, 65535);
    bytes.insert(bytes.end(), w.records.begin(), w.records.end());
    gametest::writeBytes(dir.file("m.map"), bytes);

    kestmap map(dir.file("m.map"));
    ASSERT_TRUE(map.isValid());
    EXPECT_EQ(map.getw(), 65535);
    EXPECT_EQ(map.geth(), 65535);
    EXPECT_TRUE(map.getBlock(0, 9));
    EXPECT_FALSE(map.getBlock(0, 8));
    // Far cells lie beyond 32-bit indices and beyond the file.
    EXPECT_FALSE(map.getBlock(65534, 65534));
    // This cell's index is 65534 * 65535 + 65534 = 4,294,836,224, more than a signed 32-bit
    // integer holds. A wrapped index could fall on a record that exists.
    EXPECT_EQ(map.gettile(65534, 65534), nullptr);
    EXPECT_TRUE(map.getBlock(65535, 0));
}

TEST(KestMap, TileIsCachedAndOwnedByTheReader)
{
    ScratchDir dir;
    MapWriter w(2, 2, 0);
    w.setU16(1, 1, 0, 0x8009);
    w.write(dir.file("m.map"));
    kestmap map(dir.file("m.map"));
    kestmaptile* a = map.gettile(1, 1);
    ASSERT_NE(a, nullptr);
    // Values written through the pointer must still be there on the next call, so the reader hands
    // out its cached tile and does not decode the record again. The caller does not delete it.
    a->bgidx = 42;
    a->doorOpen = true;
    kestmaptile* b = map.gettile(1, 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->bgidx, 42);
    EXPECT_TRUE(b->doorOpen);
    // The grid is fixed at open time.
    a->canWalk = true;
    EXPECT_TRUE(map.getBlock(1, 1));
}
