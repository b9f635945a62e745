/*
 * Packs of tiny PNGs are written to a scratch directory and fed through the asynchronous image
 * loader: getTex with a non-zero type queues a request, serveOne works off one job at a time, and
 * update hands finished results to a recording delivery. The fixture's loader is built with false
 * and stepped by hand, so the order and counts are fixed, while the last test passes true and
 * polls a loader with its own thread. A pack is given up through release, and its file is closed
 * only when the loader next serves that release.
 */
#include "game/Classes/zqRes.h"
#include "game/Classes/zqResAsync.h"

#include "GameTestSupport.h"
#include "PackTestSupport.h"

#include "talp/platform/Image.h"

#include <chrono>
#include <filesystem>
#include <thread>

using gametest::PackItem;
using gametest::ScratchDir;

namespace {

// One deliver call, reduced to plain values so that no image pointer is kept after the call
// returns.
struct Delivered
{
    std::string key;
    int id;
    int width; // -1 for no image
};

class RecordingDelivery : public zqResAsync::Delivery
{
public:
    bool isReady() override { return ready; }
    void deliver(const std::string& key, int id, talp::Image* image) override
    {
        got.push_back({key, id, image ? image->getWidth() : -1});
    }
    bool ready = true;
    std::vector<Delivered> got;
};

// A pack whose entry "<id>.png" is an image id pixels wide; ids listed in broken hold junk.
std::string makePack(const ScratchDir& dir, const std::string& name, const std::vector<int>& ids,
                     const std::vector<int>& broken = {})
{
    std::vector<PackItem> items;
    for (int id : ids) {
        PackItem it;
        it.name = zqRes::entryNameForId(id);
        // The width equals the id, so a delivered width shows which entry was decoded; ids must be
        // at least 1 because a PNG cannot be zero pixels wide.
        it.data = gametest::makePng(id, 1, 0, 0, 255, 255);
        items.push_back(it);
    }
    for (int id : broken) {
        PackItem it;
        it.name = zqRes::entryNameForId(id);
        it.data = gametest::bytesOf("not a png");
        items.push_back(it);
    }
    gametest::writeBytes(dir.file(name), gametest::buildPack(items));
    return dir.file(name);
}

// Counts this process's descriptors whose link under /proc/self/fd equals path. The comparison is
// on text, so path must be spelled the way the kernel reports it. A descriptor that vanishes
// during the scan yields an empty link and is not counted.
int openDescriptorsOn(const std::string& path)
{
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ec2;
        if (std::filesystem::read_symlink(e.path(), ec2).string() == path) ++n;
    }
    return n;
}

std::vector<int> ids(const std::vector<Delivered>& got)
{
    std::vector<int> out;
    for (const auto& d : got)
        out.push_back(d.id);
    return out;
}

// Installs the loader before a test creates its packs, so that their requests and releases reach
// it, and uninstalls it before the members are destroyed.
class LoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        zqResAsync::installInstance(&loader);
        loader.setDelivery(&delivery);
    }
    void TearDown() override { zqResAsync::installInstance(nullptr); }
    void serveAll()
    {
        // The limit of 1000 turns a loader that never runs dry into a failed expectation instead
        // of a hang.
        for (int i = 0; i < 1000 && loader.serveOne(); ++i) {
        }
    }

    ScratchDir dir;
    zqResAsync loader{false};
    RecordingDelivery delivery;
};

TEST_F(LoaderTest, HigherTypesFirstAndFirstInFirstOutWithinAType)
{
    zqRes* res = new zqRes(1, "pack-a", makePack(dir, "a.pack", {1, 2, 3, 4, 5, 6}));
    int16_t v;
    res->getTex(1, 1, &v, &v, &v, &v);
    res->getTex(2, 2, &v, &v, &v, &v);
    res->getTex(3, 3, &v, &v, &v, &v);
    res->getTex(4, 1, &v, &v, &v, &v);
    res->getTex(5, 7, &v, &v, &v, &v);
    res->getTex(6, 2, &v, &v, &v, &v);
    EXPECT_EQ(loader.pendingRequests(), 6u);
    serveAll();
    loader.update(0);
    // Id 5 asked with type 7 and id 3 with type 3, yet 3 arrives first: types from 3 up share one
    // rank and keep their request order. Then come type 2 (2, 6) and type 1 (1, 4).
    EXPECT_EQ(ids(delivery.got), (std::vector<int>{3, 5, 2, 6, 1, 4}));
    for (const Delivered& d : delivery.got) {
        EXPECT_EQ(d.key, "pack-a");
        EXPECT_EQ(d.width, d.id); // the image of that id
    }
    res->release();
    serveAll();
}

TEST_F(LoaderTest, ReleaseDropsPendingRequestsAndClosesThePackOnTheLoader)
{
    std::string pathA = makePack(dir, "a.pack", {1, 2, 3, 4, 5});
    zqRes* a = new zqRes(1, "a", pathA);
    zqRes* b = new zqRes(1, "b", makePack(dir, "b.pack", {7, 8}));
    int16_t v;
    // The types come out as 2, 3, 1, 2, 3, so the release has to clear requests of every rank.
    for (int id = 1; id <= 5; ++id)
        a->getTex(id, 1 + id % 3, &v, &v, &v, &v);
    b->getTex(7, 1, &v, &v, &v, &v);
    b->getTex(8, 3, &v, &v, &v, &v);
    EXPECT_EQ(openDescriptorsOn(pathA), 1);

    EXPECT_EQ(a->release(), 0);
    EXPECT_EQ(openDescriptorsOn(pathA), 1); // nothing happens until the loader's pass
    ASSERT_TRUE(loader.serveOne());         // the release goes before any request
    EXPECT_EQ(openDescriptorsOn(pathA), 0);
    EXPECT_EQ(loader.pendingRequests(), 2u);
    serveAll();
    loader.update(0);
    // Id 8 was asked for last but with type 3, so it overtakes id 7 with type 1.
    EXPECT_EQ(ids(delivery.got), (std::vector<int>{8, 7}));
    b->release();
    serveAll();
}

TEST_F(LoaderTest, ResultsOutliveTheirPackAndFailedDecodesStillArrive)
{
    zqRes* res = new zqRes(1, "gone", makePack(dir, "a.pack", {2}, {9}));
    int16_t v;
    res->getTex(9, 1, &v, &v, &v, &v);
    res->getTex(2, 1, &v, &v, &v, &v);
    ASSERT_TRUE(loader.serveOne());
    ASSERT_TRUE(loader.serveOne());
    res->release();
    // The third job is the release; both decoded results are already waiting and must survive it.
    ASSERT_TRUE(loader.serveOne());
    EXPECT_FALSE(loader.serveOne());
    loader.update(0);
    ASSERT_EQ(delivery.got.size(), 2u);
    EXPECT_EQ(delivery.got[0].id, 9);
    EXPECT_EQ(delivery.got[0].width, -1); // no image: the scripts get nil
    EXPECT_EQ(delivery.got[1].key, "gone");
    EXPECT_EQ(delivery.got[1].width, 2);
}

TEST_F(LoaderTest, ResultsWaitUntilTheScriptsAreReady)
{
    zqRes* res = new zqRes(1, "k", makePack(dir, "a.pack", {1, 2, 3}));
    int16_t v;
    for (int id = 1; id <= 3; ++id)
        res->getTex(id, 1, &v, &v, &v, &v);
    serveAll();
    delivery.ready = false;
    loader.update(0);
    loader.update(0);
    EXPECT_TRUE(delivery.got.empty());
    EXPECT_EQ(loader.pendingResults(), 3u);
    delivery.ready = true;
    loader.update(0);
    EXPECT_EQ(ids(delivery.got), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(loader.pendingResults(), 0u);

    // Without any delivery results stay queued too.
    loader.setDelivery(nullptr);
    res->getTex(1, 1, &v, &v, &v, &v);
    serveAll();
    loader.update(0);
    EXPECT_EQ(loader.pendingResults(), 1u);
    res->release();
    serveAll();
}

TEST(LoaderThread, ServesRequestsAndReleasesOnItsOwnThread)
{
    ScratchDir dir;
    RecordingDelivery delivery;
    zqResAsync loader(true);
    zqResAsync::installInstance(&loader);
    loader.setDelivery(&delivery);
    std::string path = makePack(dir, "a.pack", {1, 2, 3});
    zqRes* res = new zqRes(1, "t", path);
    int16_t v;
    for (int id = 1; id <= 3; ++id)
        res->getTex(id, 2, &v, &v, &v, &v);
    // Both waiting loops share this deadline, so a stuck thread fails the expectations after about
    // ten seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (delivery.got.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        loader.update(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(ids(delivery.got), (std::vector<int>{1, 2, 3}));
    res->release();
    // The closed file is the visible sign that the thread has served the release; only then is the
    // loader uninstalled.
    while (openDescriptorsOn(path) > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(openDescriptorsOn(path), 0);
    zqResAsync::installInstance(nullptr);
}

} // namespace
