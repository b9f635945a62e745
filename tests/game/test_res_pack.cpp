/*
 * Exercises the pack format from raw bytes up to decoded textures. Packs built by helpers, some
 * deliberately damaged, are opened from a file or from memory and compared entry by entry; packs
 * written through addEntry and finish are read back the same way. On top of that, zqRes is checked
 * for merging a directory into a new pack, for lookups, for passing asynchronous requests and
 * releases to the installed loader, and for turning entries into images and textures. Buffers
 * returned by reads belong to the caller, and images and textures come with one reference that the
 * caller releases.
 */
#include "game/Classes/zqRes.h"
#include "game/Classes/zqResAsync.h"
#include "game/Classes/zqResPack.h"

#include "GameTestSupport.h"
#include "PackTestSupport.h"

#include "talp/platform/Configuration.h"
#include "talp/platform/Image.h"
#include "talp/platform/linux/GLContextEGL.h"
#include "talp/render/Texture2D.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

using gametest::buildPack;
using gametest::bytesOf;
using gametest::PackItem;
using gametest::ScratchDir;

namespace {

// Six items under five names, chosen for their edges: the lowest 16-bit value, a negative id, a
// path with a slash, data containing zero bytes, an entry without data, and a repeated name whose
// copies differ in data and values.
std::vector<PackItem> sampleItems()
{
    std::vector<PackItem> items(6);
    items[0].name = "7.png";
    items[0].data = bytesOf("seven");
    items[0].info[0] = 1, items[0].info[1] = -2, items[0].info[2] = 300, items[0].info[3] = -32768;
    items[0].flag = 9;
    items[1].name = "-3.png";
    items[1].data = bytesOf("minus three");
    items[1].info[3] = 4;
    items[2].name = "sub/a.txt";
    items[2].data = {0, 1, 2, 255};
    items[3].name = "empty";
    items[4].name = "dup";
    items[4].data = bytesOf("first");
    items[5].name = "dup";
    items[5].data = bytesOf("second");
    items[5].info[0] = 55;
    return items;
}

// Returns the entry's bytes as a string, or "<missing>" when read gives null. An entry of length
// zero must therefore still come back as a non-null buffer, otherwise it could not be told from an
// absent one. The returned array is freed here with delete[].
std::string readEntry(zqResPack& pack, const std::string& name, bool ownHandle = false)
{
    int32_t length = -1;
    int status = 0;
    std::unique_ptr<unsigned char[]> bytes(pack.read(name, nullptr, ownHandle, &length, &status));
    if (!bytes) return "<missing>";
    EXPECT_EQ(status, zqResPack::kDone);
    return std::string(reinterpret_cast<char*>(bytes.get()), size_t(length));
}

// The copy comes from malloc and is handed to open, and nothing on this side frees it. At least
// one byte is requested because malloc(0) may return null, which would look like no buffer at all.
unsigned char* mallocCopy(const std::vector<uint8_t>& v)
{
    auto* p = static_cast<unsigned char*>(std::malloc(v.size() ? v.size() : 1));
    if (!v.empty()) std::memcpy(p, v.data(), v.size());
    return p;
}

// Opens the bytes in mode 0 (from a file) or mode 1 (from memory).
int openPack(zqResPack& pack, int mode, const ScratchDir& dir, const std::vector<uint8_t>& bytes)
{
    // Each call in file mode overwrites the same p.pack, so use a separate directory if an earlier
    // pack must stay readable.
    if (mode == zqResPack::kReadFile) {
        gametest::writeBytes(dir.file("p.pack"), bytes);
        return pack.open(mode, dir.file("p.pack"));
    }
    return pack.open(mode, "", mallocCopy(bytes), bytes.size());
}

} // namespace

// The parameter is the mode number given to open, so each test below has to hold for both ways of
// reading.
class PackModes : public ::testing::TestWithParam<int>
{
};

TEST_P(PackModes, ReadsEveryEntryAndItsValues)
{
    ScratchDir dir;
    zqResPack pack;
    ASSERT_EQ(openPack(pack, GetParam(), dir, buildPack(sampleItems())), zqResPack::kDone);
    // Five rather than six, because the two "dup" items share one index slot.
    EXPECT_EQ(pack.getIndex().size(), 5u);

    const zqResPackEntry* e = pack.findEntry("7.png");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, 5);
    EXPECT_EQ(e->info1, 1);
    EXPECT_EQ(e->info2, -2);
    EXPECT_EQ(e->info3, 300);
    EXPECT_EQ(e->info4, -32768);
    EXPECT_EQ(e->flag, 9);
    EXPECT_EQ(readEntry(pack, "7.png"), "seven");
    EXPECT_EQ(readEntry(pack, "7.png", true), "seven");
    EXPECT_EQ(readEntry(pack, "-3.png"), "minus three");
    // The explicit length is needed because the data starts with a zero byte, which would
    // otherwise end the string at once.
    EXPECT_EQ(readEntry(pack, "sub/a.txt"), std::string("\0\1\2\xff", 4));
    EXPECT_EQ(readEntry(pack, "empty"), "");
    // The later of two same-named index entries wins.
    EXPECT_EQ(readEntry(pack, "dup"), "second");
    EXPECT_EQ(pack.findEntry("dup")->info1, 55);
    EXPECT_EQ(readEntry(pack, "missing"), "<missing>");
    // A prefix of an existing name does not match.
    EXPECT_EQ(pack.findEntry("7.pn"), nullptr);
    // Writing is refused on a reading pack.
    EXPECT_EQ(pack.addEntry("x", nullptr, 0, 0, 0, 0, 0, 0), zqResPack::kFailed);
    EXPECT_EQ(pack.finish(), zqResPack::kFailed);
}

// A single bad field or a truncated file must fail the whole open and leave the index empty,
// rather than keep the entries that could still be read.
TEST_P(PackModes, DamagedIndexRejectsThePack)
{
    struct Case
    {
        const char* what;
        std::function<std::vector<uint8_t>()> build;
    };
    // Wraps a change to the sample items into a builder. Each build starts from fresh items, so
    // one case's damage cannot leak into the next, and change is captured by value because the
    // builder runs after this call has returned.
    auto bent = [](auto change) {
        return [change] {
            std::vector<PackItem> items = sampleItems();
            change(items);
            return buildPack(items);
        };
    };
    const Case cases[] = {
        {"name longer than the rest of the file", bent([](auto& v) { v[1].nameLengthOverride = 100000; })},
        {"name length near 4 GiB", bent([](auto& v) { v[1].nameLengthOverride = 0xFFFFFFF0u; })},
        {"data beyond the end", bent([](auto& v) { v[0].sizeOverride = 1000000; })},
        {"offset beyond the end", bent([](auto& v) { v[2].offsetOverride = 0x7FFFFFF0; })},
        {"size of 2 GiB or more", bent([](auto& v) { v[2].sizeOverride = 0x80000000u; })},
        {"offset of 2 GiB or more", bent([](auto& v) { v[2].offsetOverride = 0xFFFFFFFFu; })},
        {"count larger than the index", [] { return buildPack(sampleItems(), 1000); }},
        {"index cut short",
         [] {
             auto b = buildPack(sampleItems());
             b.resize(b.size() - 3);
             return b;
         }},
        {"index offset past the end",
         [] {
             auto b = buildPack(sampleItems());
             // Bytes 12 to 15 hold the index offset, lowest byte first. This makes it 0x7FFFFFFF,
             // the largest positive signed 32-bit value, so adding anything to it in 32 bits would
             // overflow.
             b[12] = b[13] = b[14] = 0xFF, b[15] = 0x7F;
             return b;
         }},
        {"index offset negative",
         [] {
             auto b = buildPack(sampleItems());
             // Sets the top bit of the offset, which makes it negative when read as signed; a
             // check against the file size alone would let it through.
             b[15] = 0x80;
             return b;
         }},
        {"shorter than the header", [] { return std::vector<uint8_t>(10, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        zqResPack pack;
        EXPECT_EQ(openPack(pack, GetParam(), dir, c.build()), zqResPack::kBadIndex);
        EXPECT_TRUE(pack.getIndex().empty());
        // In the cases that bend another item, 7.png itself is intact, yet it must not be readable
        // either.
        EXPECT_EQ(readEntry(pack, "7.png"), "<missing>");
    }
}

TEST_P(PackModes, EdgeIndexes)
{
    ScratchDir dir;
    // Index offset equal to the file size: nothing to read.
    std::vector<uint8_t> bare(16, 0);
    // The offset becomes 16 in a file of 16 bytes, so not even the entry count fits behind it.
    bare[12] = 16;
    zqResPack a;
    EXPECT_EQ(openPack(a, GetParam(), dir, bare), zqResPack::kBadIndex);
    EXPECT_TRUE(a.getIndex().empty());

    // A count below 1 means no entries.
    zqResPack b;
    // The count 0xFFFFFFFF is -1 as a signed number. It opens as an empty pack, whereas the count
    // of 1000 in the damaged cases is rejected because the index runs out.
    EXPECT_EQ(openPack(b, GetParam(), dir, buildPack(sampleItems(), 0xFFFFFFFFu)), zqResPack::kDone);
    EXPECT_TRUE(b.getIndex().empty());

    // Names of any length that fits are kept whole; a zero byte ends a name.
    std::vector<PackItem> items(2);
    // 300 characters is more than a one-byte length or a 256-byte name buffer could hold.
    items[0].name = std::string(300, 'n');
    items[0].data = bytesOf("long");
    // All eight characters are stored, including the zero byte, but the entry is found under
    // "cut".
    items[1].name = std::string("cut\0tail", 8);
    items[1].data = bytesOf("short");
    zqResPack c;
    ASSERT_EQ(openPack(c, GetParam(), dir, buildPack(items)), zqResPack::kDone);
    EXPECT_EQ(readEntry(c, std::string(300, 'n')), "long");
    EXPECT_EQ(readEntry(c, "cut"), "short");
}

INSTANTIATE_TEST_SUITE_P(BothReadModes, PackModes, ::testing::Values(0, 1));

TEST(PackFile, MissingFileAndWrongModes)
{
    zqResPack pack;
    EXPECT_EQ(pack.open(zqResPack::kReadFile, "/nonexistent/p.pack"), zqResPack::kCannotOpen);
    // Reading from a pack that failed to open must report a missing entry, not crash.
    EXPECT_EQ(readEntry(pack, "x"), "<missing>");
    // The writer does not create missing parent directories.
    EXPECT_EQ(pack.open(zqResPack::kWrite, "/nonexistent/dir/p.pack"), zqResPack::kCannotCreate);
}

// Checks the written bytes directly before reading them back, so that a mistake shared by writer
// and reader would still show.
TEST(PackFile, WriterOutputReadsBack)
{
    ScratchDir dir;
    zqResPack writer;
    ASSERT_EQ(writer.open(zqResPack::kWrite, dir.file("w.pack")), zqResPack::kDone);
    // A pack opened for writing answers reads as if it held nothing.
    EXPECT_EQ(readEntry(writer, "b"), "<missing>");
    const unsigned char one[] = "bbb";
    EXPECT_EQ(writer.addEntry("b", one, 3, 1, 2, 3, 4, 5), zqResPack::kDone);
    // Only the first byte of "bbb" is stored, so entry "a" later reads back as "b".
    EXPECT_EQ(writer.addEntry("a", one, 1, -1, -2, -3, -4, 255), zqResPack::kDone);
    EXPECT_EQ(writer.addEntry("z", nullptr, 0, 0, 0, 0, 0, 0), zqResPack::kDone);
    EXPECT_EQ(writer.addEntry("b", one + 1, 2, 9, 9, 9, 9, 9), zqResPack::kDone); // replaces b
    EXPECT_EQ(writer.finish(), zqResPack::kDone);

    std::vector<uint8_t> bytes = gametest::readBytes(dir.file("w.pack"));
    ASSERT_GE(bytes.size(), 16u);
    uint32_t indexOffset = bytes[12] | bytes[13] << 8 | bytes[14] << 16 | bytes[15] << 24;
    // The header takes 16 bytes and the data follows in the order of the calls: 3 for the first b,
    // 1 for a, 0 for z, 2 for the second b, giving 22. Replacing an entry leaves its old bytes in
    // the file and only points the index at the new ones.
    EXPECT_EQ(indexOffset, 16u + 3 + 1 + 0 + 2);
    EXPECT_EQ(bytes[indexOffset], 3); // count
    // After the four-byte count comes the length of the first name, then the name itself at offset
    // 8.
    EXPECT_EQ(bytes[indexOffset + 4], 1);
    // "a" was added after "b" but comes first, since the index is written sorted by name.
    EXPECT_EQ(bytes[indexOffset + 8], 'a'); // name order

    zqResPack reader;
    ASSERT_EQ(reader.open(zqResPack::kReadFile, dir.file("w.pack")), zqResPack::kDone);
    EXPECT_EQ(reader.getIndex().size(), 3u);
    EXPECT_EQ(readEntry(reader, "a"), "b");
    EXPECT_EQ(readEntry(reader, "b"), "bb");
    EXPECT_EQ(readEntry(reader, "z"), "");
    const zqResPackEntry* a = reader.findEntry("a");
    EXPECT_EQ(a->info1, -1);
    EXPECT_EQ(a->info4, -4);
    EXPECT_EQ(a->flag, 255);
    EXPECT_EQ(reader.findEntry("b")->info2, 9);
}

// Supplies a source pack and an empty directory "upd" whose files a test merges over it. The
// entries carry distinct values of both signs, so a swapped or dropped field shows up after
// copying.
class UpdatePack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<PackItem> items(4);
        items[0].name = "1.png";
        items[0].data = bytesOf("one");
        items[0].info[0] = 11, items[0].info[1] = -12, items[0].info[2] = 13, items[0].info[3] = -14;
        items[0].flag = 7;
        items[1].name = "sub/a.png";
        items[1].data = bytesOf("old a");
        items[1].info[0] = 5;
        // The merge overwrites this entry with the version text passed to it, even when the
        // directory has no such file.
        items[2].name = "VERSION";
        items[2].data = bytesOf("1.0");
        items[3].name = "keep.bin";
        items[3].data = {1, 2, 3};
        items[3].info[3] = 99;
        items[3].flag = 1;
        gametest::writeBytes(source(), buildPack(items));
        std::filesystem::create_directories(dir.file("upd"));
    }
    std::string source() const { return dir.file("src.pack"); }
    void put(const std::string& rel, const std::string& content)
    {
        // Creates the folders in between, so rel may be nested, such as "deep/er/f.bin".
        std::filesystem::path p = dir.file("upd/" + rel);
        std::filesystem::create_directories(p.parent_path());
        gametest::writeBytes(p.string(), bytesOf(content));
    }
    std::vector<std::string> filesIn(const std::string& folder)
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            out.push_back(e.path().filename().string());
        // Directory iteration has no fixed order, and the tests compare the listing with a
        // literal.
        std::sort(out.begin(), out.end());
        return out;
    }

    ScratchDir dir;
};

TEST_F(UpdatePack, EmptyDirectoryCopiesEveryEntryWithItsValues)
{
    zqRes res(1, "k", source());
    ASSERT_NE(res.getPack(), nullptr);
    ASSERT_EQ(res.addFiles2NewPack(dir.file("upd"), dir.file("new.pack"), "2.5"), 1);

    zqResPack out;
    ASSERT_EQ(out.open(zqResPack::kReadFile, dir.file("new.pack")), zqResPack::kDone);
    // Still four entries: the new version text replaces VERSION instead of being added beside it.
    EXPECT_EQ(out.getIndex().size(), 4u);
    const zqResPackEntry* one = out.findEntry("1.png");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->info1, 11);
    EXPECT_EQ(one->info2, -12);
    EXPECT_EQ(one->info3, 13);
    EXPECT_EQ(one->info4, -14);
    EXPECT_EQ(one->flag, 7);
    EXPECT_EQ(readEntry(out, "1.png"), "one");
    EXPECT_EQ(out.findEntry("keep.bin")->info4, 99);
    EXPECT_EQ(out.findEntry("keep.bin")->flag, 1);
    EXPECT_EQ(readEntry(out, "VERSION"), "2.5");
    // No temporary file is left beside the result.
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"new.pack", "src.pack", "upd"}));
}

TEST_F(UpdatePack, DirectoryFilesReplaceEntriesAndJunkIsSkipped)
{
    put("sub/a.png", "new a");
    put("fresh.txt", "fresh");
    put("deep/er/f.bin", "deep");
    put(".DS_Store", "junk");
    put("sub/Thumbs.db", "junk");
    put(".svn/entries", "junk");
    put("sub/.svn/x", "junk");
    zqRes res(1, "k", source());
    // The explicit length of 8 carries the zero byte and "tail" into the call; the stored version
    // must stop at "3.0".
    ASSERT_EQ(res.addFiles2NewPack(dir.file("upd"), dir.file("new.pack"), std::string("3.0\0tail", 8)), 1);

    zqResPack out;
    ASSERT_EQ(out.open(zqResPack::kReadFile, dir.file("new.pack")), zqResPack::kDone);
    std::vector<std::string> names;
    for (const auto& kv : out.getIndex())
        names.push_back(kv.first);
    // The order is by byte value: digits, then capitals, then lower case, which puts VERSION ahead
    // of the lower-case names.
    EXPECT_EQ(names,
              (std::vector<std::string>{"1.png", "VERSION", "deep/er/f.bin", "fresh.txt", "keep.bin", "sub/a.png"}));
    EXPECT_EQ(readEntry(out, "sub/a.png"), "new a");
    // The source entry had 5 here. A file taken from the directory brings no values along, so they
    // restart at zero, while 1.png below was copied and keeps its 11.
    EXPECT_EQ(out.findEntry("sub/a.png")->info1, 0);
    EXPECT_EQ(readEntry(out, "deep/er/f.bin"), "deep");
    EXPECT_EQ(readEntry(out, "VERSION"), "3.0");
    EXPECT_EQ(out.findEntry("1.png")->info1, 11);
    // The source pack is unchanged.
    zqResPack src;
    // Opened anew from disk, so the check does not depend on anything res holds in memory.
    ASSERT_EQ(src.open(zqResPack::kReadFile, source()), zqResPack::kDone);
    EXPECT_EQ(readEntry(src, "sub/a.png"), "old a");
    EXPECT_EQ(readEntry(src, "VERSION"), "1.0");
}

TEST_F(UpdatePack, RefusesItsOwnPathAndLeavesNothingOnFailure)
{
    put("x.txt", "x");
    std::vector<uint8_t> before = gametest::readBytes(source());
    zqRes res(1, "k", source());
    EXPECT_EQ(res.addFiles2NewPack(dir.file("upd"), source(), "9"), 0);
    // The same file spelled differently; comparing the two path strings would miss it, and the
    // pack would be overwritten while being read.
    EXPECT_EQ(res.addFiles2NewPack(dir.file("upd"), dir.path + "/./src.pack", "9"), 0);
    EXPECT_EQ(gametest::readBytes(source()), before);
    int32_t length = 0;
    // The refused calls must also leave the open pack usable, not just its file unchanged.
    std::unique_ptr<unsigned char[]> still(res.getFileData("VERSION", &length));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(still.get()), size_t(length)), "1.0");

    EXPECT_EQ(res.addFiles2NewPack(dir.file("upd"), dir.file("no/such/dir/new.pack"), "9"), 0);
    // Neither a result nor a temporary file may remain after the failed attempt.
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"src.pack", "upd"}));

    // With 0 as the first argument no pack is opened although the file exists, so there is nothing
    // to merge from.
    zqRes none(0, "k", source());
    EXPECT_EQ(none.getPack(), nullptr);
    EXPECT_EQ(none.addFiles2NewPack(dir.file("upd"), dir.file("new.pack"), "9"), 0);
}

TEST_F(UpdatePack, LookupsAndAsyncQueueing)
{
    zqResAsync loader(false);
    zqResAsync::installInstance(&loader);
    {
        zqRes res(1, "k", source());
        // The 7s make it visible that a failed lookup writes zeros instead of leaving the values
        // alone.
        int16_t i1 = 7, i2 = 7, i3 = 7, i4 = 7;
        EXPECT_EQ(res.getTex(2, 0, &i1, &i2, &i3, &i4), nullptr); // no 2.png
        EXPECT_EQ(i1 | i2 | i3 | i4, 0);
        EXPECT_EQ(res.getTex(2, 1, &i1, &i2, &i3, &i4), nullptr);
        // A missing entry is noticed before queueing, so the loader never gets a request it could
        // not fulfil.
        EXPECT_EQ(loader.pendingRequests(), 0u);
        EXPECT_EQ(res.getTex(1, 2, &i1, &i2, &i3, &i4), nullptr);
        EXPECT_EQ(loader.pendingRequests(), 1u);
        // The entry's values are filled in at once, although the image itself is still only
        // queued.
        EXPECT_EQ(i1, 11);
        EXPECT_EQ(i2, -12);
        EXPECT_EQ(i3, 13);
        EXPECT_EQ(i4, -14);
        EXPECT_EQ(zqRes::entryNameForId(-3), "-3.png");

        int32_t length = -1;
        std::unique_ptr<unsigned char[]> keep(res.getFileData("keep.bin", &length));
        ASSERT_NE(keep, nullptr);
        EXPECT_EQ(length, 3);
        std::unique_ptr<unsigned char[]> missing(res.getFileData("nope", &length));
        EXPECT_EQ(missing, nullptr);
        // The length was 3 from the previous read, so a failed read has to reset it.
        EXPECT_EQ(length, 0);
        // "one" is not an image.
        EXPECT_EQ(res.makeImage(1, false), nullptr);
        EXPECT_EQ(res.makeImageWithFilename("keep.bin"), nullptr);
        // The request for id 1 refers to res, a local object, so the queue is emptied before the
        // scope ends.
        while (loader.serveOne()) {
        }
    }
    zqResAsync::installInstance(nullptr);
}

// The reader knows only the loader it is given: requests and releases reach it, not the
// process-wide asynchronous loader; without one nothing is queued and release frees at once.
TEST_F(UpdatePack, AsyncRequestsAndReleasesGoToTheInstalledLoader)
{
    // Only notes the calls. It neither decodes nor frees anything, which leaves the released pack
    // to the test.
    struct RecordingLoader : zqRes::Loader
    {
        void addRequest(zqRes* res, int id, int asyncType) override { requests.push_back({res, id, asyncType}); }
        void releaseRes(zqRes* res) override { released.push_back(res); }
        struct Request
        {
            zqRes* res;
            int id;
            int asyncType;
        };
        std::vector<Request> requests;
        std::vector<zqRes*> released;
    };
    // The loader is shared by the whole process, so the earlier one is put back at the end for the
    // tests that follow.
    zqRes::Loader* before = zqRes::getLoader();
    RecordingLoader loader;
    zqRes::setLoader(&loader);
    auto* res = new zqRes(1, "k", source());
    int16_t i1 = 0, i2 = 0, i3 = 0, i4 = 0;
    EXPECT_EQ(res->getTex(1, 3, &i1, &i2, &i3, &i4), nullptr);
    EXPECT_EQ(res->getTex(2, 1, &i1, &i2, &i3, &i4), nullptr); // no 2.png: nothing to ask for
    EXPECT_EQ(i1, 0);
    ASSERT_EQ(loader.requests.size(), 1u);
    EXPECT_EQ(loader.requests[0].res, res);
    EXPECT_EQ(loader.requests[0].id, 1);
    EXPECT_EQ(loader.requests[0].asyncType, 3);
    EXPECT_EQ(res->release(), 0);
    ASSERT_EQ(loader.released.size(), 1u);
    EXPECT_EQ(loader.released[0], res);
    // The recorder did not free the pack when release handed it over, so it is deleted here.
    delete res;

    zqRes::setLoader(nullptr);
    auto* alone = new zqRes(1, "k", source());
    EXPECT_EQ(alone->getTex(1, 2, &i1, &i2, &i3, &i4), nullptr);
    EXPECT_EQ(i1, 11) << "the entry's values still come back";
    EXPECT_EQ(alone->release(), 0); // freed here: the sanitizer build sees a leak otherwise
    // The counts are still those of the first pack: the second one reached no loader.
    EXPECT_TRUE(loader.requests.size() == 1u && loader.released.size() == 1u);
    zqRes::setLoader(before);
}

// The image part needs no graphics context and runs first, so it is still checked on machines
// where the texture part is skipped.
TEST(PackImages, DecodesImagesAndTextures)
{
    ScratchDir dir;
    std::vector<PackItem> items(3);
    items[0].name = "5.png";
    items[0].data = gametest::makePng(4, 2, 255, 0, 0, 255);
    items[0].info[0] = 3;
    items[1].name = "bad.png";
    items[1].data = bytesOf("not an image at all");
    items[2].name = "6.png";
    items[2].data = bytesOf("broken");
    gametest::writeBytes(dir.file("img.pack"), buildPack(items));
    zqRes res(1, "imgs", dir.file("img.pack"));

    talp::Image* image = res.makeImage(5, true);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getWidth(), 4);
    EXPECT_EQ(image->getHeight(), 2);
    // The single reference belongs to the caller, and the release that follows gives it up.
    EXPECT_EQ(image->getReferenceCount(), 1u);
    image->release();
    EXPECT_EQ(res.makeImage(6, false), nullptr);
    EXPECT_EQ(res.makeImageWithFilename("bad.png"), nullptr);
    image = res.makeImageWithFilename("5.png");
    ASSERT_NE(image, nullptr);
    image->release();

    // Must stay alive until the last texture is released, since textures are created and deleted
    // through the current GL context.
    auto context = talp::GLContextEGL::create(16, 16);
    if (!context) GTEST_SKIP() << "no headless GL context";
    talp::Configuration::getInstance()->gatherGPUInfo();
    int16_t i1, i2, i3, i4;
    // Type 0 decodes and uploads within the call, so the texture comes back directly and no loader
    // takes part.
    talp::Texture2D* tex = res.getTex(5, 0, &i1, &i2, &i3, &i4);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(i1, 3);
    EXPECT_EQ(tex->getPixelsWide(), 4);
    EXPECT_NE(tex->getName(), 0u);
    EXPECT_EQ(tex->getReferenceCount(), 1u);
    tex->release();
    // The entry exists but does not decode; the failure shows as null, just like a missing entry.
    EXPECT_EQ(res.getTex(6, 0, &i1, &i2, &i3, &i4), nullptr);
    tex = res.getTexWithFilename("5.png");
    ASSERT_NE(tex, nullptr);
    tex->release();
    EXPECT_EQ(res.getTexWithFilename("bad.png"), nullptr);
}
