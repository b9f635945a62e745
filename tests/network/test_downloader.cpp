// The downloader against a loopback peer: single files and batches, progress,
// temporary files, resume by byte range, and every error it reports.
#include "PeerProcess.h"
#include "tests/support/FullDisk.h"

#include "talp/network/Downloader.h"
#include "talp/platform/FileUtils.h"

#include <gtest/gtest.h>
#include <memory>

#include <map>
#include <set>
#include <sys/stat.h>

using namespace talp;
using talp::extension::Downloader;

namespace {

// One onProgress call. Recorder fills it by brace initialization, so the order of the fields is
// part of its meaning: total comes before downloaded, matching the callback's arguments.
struct Progress
{
    double total;
    double downloaded;
    std::string url;
    std::string customId;
};

// One onSuccess call, kept in arrival order. A batch adds an entry of its own after its units,
// told apart by customId, which then holds the batch's id.
struct Success
{
    std::string url;
    std::string path;
    std::string customId;
};

// Records every callback of one downloader, checking each runs on the main thread.
struct Recorder
{
    // Must be built on the main thread, because the thread id taken here is the one each later
    // callback is compared with. The lambdas capture this, so the Recorder has to stay at the same
    // address for as long as the downloader may call it. They fill the downloader's callback
    // slots, and a test that assigns a slot afterwards takes that callback away from the Recorder.
    explicit Recorder(Downloader* d)
    {
        const auto mainThread = std::this_thread::get_id();
        d->onError = [this, mainThread](const Downloader::Error& e) {
            if (std::this_thread::get_id() != mainThread) offThread = true;
            errors.push_back(e);
        };
        d->onProgress = [this, mainThread](double total, double now, const std::string& url, const std::string& id) {
            if (std::this_thread::get_id() != mainThread) offThread = true;
            progress.push_back({total, now, url, id});
        };
        d->onSuccess = [this, mainThread](const std::string& url, const std::string& path, const std::string& id) {
            if (std::this_thread::get_id() != mainThread) offThread = true;
            successes.push_back({url, path, id});
        };
    }
    // Counts outcomes rather than files: a unit ends as one error or one success, and a batch adds
    // one success more. A batch of 5 after one single download therefore waits for 1 + 5 + 1 = 7.
    size_t finished() const { return errors.size() + successes.size(); }

    std::vector<Downloader::Error> errors;
    std::vector<Progress> progress;
    std::vector<Success> successes;
    // Once set it stays set, so one stray callback is still visible at the end of the test, when
    // TearDown looks at it.
    bool offThread = false;
};

// Removes what an earlier run left but does not create the directory. Tests that plant files first
// call createDirectory themselves; the others leave it to the downloader. The result ends in a
// slash, so file names can be appended directly.
std::string freshDir(const std::string& name)
{
    const std::string dir = testFile("dl_" + name) + "/";
    FileUtils::getInstance()->removeDirectory(dir);
    return dir;
}

// Returns void because ASSERT_NE needs that. A failed open ends this helper alone and the calling
// test goes on, already marked as failed.
void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Splits the peer's request log into one entry per request. Empty text gives an empty vector,
// which is how a test proves that no request reached the peer.
std::vector<std::string> logLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::stringstream s(readFile(path));
    std::string line;
    while (std::getline(s, line))
        lines.push_back(line);
    return lines;
}

// Gives each test its own peer process, log and downloader. Members are destroyed in reverse order
// of declaration, so the downloader goes away while the peer it talks to still exists.
class DownloaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log is named after the running test, so tests do not read each other's requests.
        logPath = testFile("dl_peer_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                           ".log");
        std::remove(logPath.c_str());
        peer = std::make_unique<PeerProcess>("http_peer.py", std::vector<std::string>{"--log", logPath});
        // A fatal failure in SetUp makes gtest skip the test body, which could not build a URL
        // without a port.
        ASSERT_GT(peer->port, 0);
        downloader = std::make_shared<Downloader>();
        rec = std::make_unique<Recorder>(downloader.get());
    }
    void TearDown() override { EXPECT_FALSE(rec->offThread); }

    std::string url(const std::string& path) const { return peer->url("http", path); }

    std::string logPath;
    std::unique_ptr<PeerProcess> peer;
    std::shared_ptr<Downloader> downloader;
    std::unique_ptr<Recorder> rec;
};

TEST_F(DownloaderTest, SingleFileLandsWholeUnderItsNameWithProgress)
{
    // Two directory levels that do not exist yet: the download has to create them before it can
    // open its file.
    const std::string dir = freshDir("single") + "a/b/";
    const std::string path = dir + "data.bin";
    const std::string src = url("/file/300000");
    downloader->downloadFileAsync(src, path, "one");
    ASSERT_TRUE(pumpUntil([&] { return rec->finished() > 0; }));
    // Pumps on after the first outcome, so that a second, unwanted callback would arrive before
    // the counts are checked.
    pumpFor(50);

    // The streamed message is evaluated only when the assertion fails, so errors[0] is not touched
    // while the vector is empty.
    ASSERT_EQ(rec->errors.size(), 0u) << rec->errors[0].message;
    ASSERT_EQ(rec->successes.size(), 1u);
    EXPECT_EQ(rec->successes[0].url, src);
    EXPECT_EQ(rec->successes[0].path, path);
    EXPECT_EQ(rec->successes[0].customId, "one");
    EXPECT_EQ(readFile(path), peerContent(300000));
    EXPECT_FALSE(fileExists(path + ".temp"));

    ASSERT_FALSE(rec->progress.empty());
    for (size_t i = 0; i < rec->progress.size(); ++i) {
        EXPECT_EQ(rec->progress[i].url, src);
        EXPECT_EQ(rec->progress[i].customId, "one");
        if (i) {
            // Strictly greater: a repeated report of the same byte count fails too.
            EXPECT_GT(rec->progress[i].downloaded, rec->progress[i - 1].downloaded);
        }
    }
    EXPECT_EQ(rec->progress.back().downloaded, 300000);
    EXPECT_EQ(rec->progress.back().total, 300000);
}

TEST_F(DownloaderTest, FailedSingleDownloadsLeaveNoFileBehind)
{
    struct Case
    {
        // Serves as the request path, the customId and the trace label.
        const char* path;
        const char* curlText;
    };
    // An error answer, a body cut short, and a redirect, which a single download does not follow.
    const Case cases[] = {
        {"/missing", "said error"},
        {"/short/100000", ""},
        {"/redirect", "said error"},
    };
    const std::string dir = freshDir("single_fail");
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case gets its own file, f0.bin to f2.bin, so a leftover from one cannot be mistaken
        // for another's.
        const std::string path = dir + "f" + std::to_string(n++) + ".bin";
        // Errors pile up across the cases, so the wait is for one more than before and the check
        // then reads the last one.
        const size_t before = rec->errors.size();
        downloader->downloadFileAsync(url(c.path), path, c.path);
        ASSERT_TRUE(pumpUntil([&] { return rec->errors.size() > before; }, 20000));
        const auto& e = rec->errors.back();
        EXPECT_EQ(e.code, Downloader::ErrorCode::CURL_EASY_FAILED);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(e.message.rfind("Unable to download file: [curl error]", 0), 0u) << e.message;
        EXPECT_NE(e.message.find(c.curlText), std::string::npos) << e.message;
        EXPECT_NE(e.curle_code, 0);
        EXPECT_EQ(e.customId, c.path);
        EXPECT_EQ(e.url, "");
        EXPECT_FALSE(fileExists(path));
        EXPECT_FALSE(fileExists(path + ".temp"));
    }
    EXPECT_TRUE(rec->successes.empty());
}

// The calls the shim fails, alone or all together, and what the error then names.
struct FullDiskStep
{
    // Comma-separated names. The string is handed to the shim, compared with what the shim reports
    // inside the rerun, and used in the rerun's directory name.
    const char* calls;
    // In the error's message; null when the step's own failure is not what is told (a failed
    // write stops the transfer inside curl).
    const char* told;
};

const FullDiskStep kFullDiskSteps[] = {
    {"write", nullptr},
    {"flush", "flush failed: No space left on device"},
    {"fsync", "fsync failed: No space left on device"},
    {"close", "close failed: No space left on device"},
    {"write,flush,fsync,close", nullptr},
};

// Runs in two roles. Started normally, it reruns itself under the shim once per entry of
// kFullDiskSteps, then tries a real full file system. Inside such a rerun the shim is active, so
// it skips the loop, takes the shim's directory and looks up the text to expect. Both roles share
// the downloads and checks below.
TEST_F(DownloaderTest, FullDiskFailsTheDownloadAndLeavesNoFileBehind)
{
    std::string dir;
    const char* told = "No space left on device";
    // Declared outside the branch so that the full file system lasts until the final checks have
    // looked at its files.
    std::unique_ptr<FullDisk> disk;
    if (FullDiskShim::active()) {
        dir = FullDiskShim::dir();
        told = nullptr;
        // Null: a failed write, which curl reports as its own error.
        for (const FullDiskStep& step : kFullDiskSteps)
            if (FullDiskShim::calls() == step.calls) told = step.told;
    } else {
        // Each step that can meet a full disk, through the shim: no root needed.
        for (const FullDiskStep& step : kFullDiskSteps) {
            SCOPED_TRACE(step.calls);
            std::string output;
            EXPECT_TRUE(FullDiskShim::rerun(testFile(std::string("dl_shim_") + step.calls), step.calls, &output))
                << output;
        }
        // And a real full file system where one can be mounted.
        disk.reset(new FullDisk(testFile("dl_full")));
        // With nothing mounted, the shim reruns above are the whole test.
        if (!disk->mounted()) return;
        ASSERT_TRUE(disk->fill());
        dir = disk->dir();
    }
    // The body fits in the stdio buffer, so on a full disk only the flush at the end fails.
    const std::string single = dir + "/single.bin";
    downloader->downloadFileAsync(url("/file/1000"), single, "single");
    ASSERT_TRUE(pumpUntil([&] { return rec->finished() == 1; }, 20000));
    Downloader::DownloadUnits units;
    // In order: source URL, storage path, customId, whether to resume. An optional fifth value
    // gives the expected size in bytes.
    units["unit"] = {url("/file/1000?unit"), dir + "/unit.bin", "unit", false};
    downloader->batchDownloadSync(units, "full");
    // One error from the single download, one from the unit, and the success of the batch itself,
    // which is reported even though its unit failed.
    ASSERT_TRUE(pumpUntil([&] { return rec->finished() == 3; }, 20000));
    pumpFor(50);

    ASSERT_EQ(rec->errors.size(), 2u);
    ASSERT_EQ(rec->successes.size(), 1u);
    EXPECT_EQ(rec->successes[0].customId, "full"); // the batch itself
    for (const auto& e : rec->errors) {
        SCOPED_TRACE(e.customId);
        EXPECT_FALSE(e.message.empty());
        // When curl reports the failure, neither the code nor the wording is fixed here, just that
        // there is some message.
        if (told) {
            EXPECT_EQ(e.code, Downloader::ErrorCode::FILE_CREATE_FAILED);
            EXPECT_NE(e.message.find(told), std::string::npos) << e.message;
        }
    }
    for (const std::string& path : {single, dir + "/unit.bin"}) {
        EXPECT_FALSE(fileExists(path)) << path;
        // A batch transfer that curl itself ended (its write failed) keeps what was written
        // for a later resume.
        if (path == single || told) {
            EXPECT_FALSE(fileExists(path + ".temp")) << path;
        }
    }
}

TEST_F(DownloaderTest, EmptyAndCloseDelimitedBodiesAreWholeAndSizesAreChecked)
{
    const std::string dir = freshDir("sizes");
    downloader->downloadFileAsync(url("/file/0"), dir + "single-empty.bin", "single-empty");
    ASSERT_TRUE(pumpUntil([&] { return rec->finished() == 1; }, 20000));
    Downloader::DownloadUnits units;
    units["empty"] = {url("/file/0"), dir + "empty.bin", "empty", false};
    // A size of 0 given outright, next to the unit above that gives none: an empty body has to
    // pass both ways.
    units["empty-listed"] = {url("/file/0?listed"), dir + "empty-listed.bin", "empty-listed", false, 0};
    units["nolength"] = {url("/nolength/3000"), dir + "nolength.bin", "nolength", false};
    units["sized"] = {url("/file/1000"), dir + "sized.bin", "sized", false, 1000};
    // The peer sends 1000 bytes against a listed 999, so a difference of a single byte must be
    // enough to reject the file.
    units["missized"] = {url("/file/1000?m"), dir + "missized.bin", "missized", false, 999};
    downloader->batchDownloadSync(units, "sizes");
    // The earlier single download, five units and the batch itself.
    ASSERT_TRUE(pumpUntil([&] { return rec->finished() == 7; }, 20000));
    pumpFor(50);

    // Compared as a set, since the order in which units of one group finish is not fixed.
    std::set<std::string> done;
    for (const auto& s : rec->successes)
        done.insert(s.customId);
    EXPECT_EQ(done, (std::set<std::string>{"single-empty", "empty", "empty-listed", "nolength", "sized", "sizes"}));
    EXPECT_TRUE(fileExists(dir + "single-empty.bin"));
    EXPECT_EQ(readFile(dir + "single-empty.bin"), "");
    EXPECT_TRUE(fileExists(dir + "empty.bin"));
    EXPECT_EQ(readFile(dir + "empty.bin"), "");
    EXPECT_EQ(readFile(dir + "nolength.bin"), peerContent(3000));
    EXPECT_EQ(readFile(dir + "sized.bin"), peerContent(1000));
    ASSERT_EQ(rec->errors.size(), 1u);
    EXPECT_EQ(rec->errors[0].customId, "missized");
    EXPECT_NE(rec->errors[0].message.find("1000 bytes, the manifest says 999"), std::string::npos)
        << rec->errors[0].message;
    EXPECT_FALSE(fileExists(dir + "missized.bin"));
    EXPECT_FALSE(fileExists(dir + "missized.bin.temp"));
}

TEST_F(DownloaderTest, BadStoragePathsAreReportedAndStartNothing)
{
    const std::string src = url("/file/10");
    // A bare file name with no directory part is refused before any file is opened.
    downloader->downloadFileAsync(src, "nofolderfile.bin", "bad");

    // A directory path that runs through a regular file cannot be created.
    const std::string dir = freshDir("blocked");
    FileUtils::getInstance()->createDirectory(dir);
    writeFile(dir + "plain", "x");
    downloader->downloadFileAsync(src, dir + "plain/sub/x.bin", "blocked");

    ASSERT_TRUE(pumpUntil([&] { return rec->errors.size() == 2; }));
    EXPECT_EQ(rec->errors[0].code, Downloader::ErrorCode::INVALID_URL_OR_PATH);
    EXPECT_EQ(rec->errors[0].message, "Invalid url or filename not exist error: " + src);
    EXPECT_EQ(rec->errors[0].customId, "bad");
    EXPECT_EQ(rec->errors[1].code, Downloader::ErrorCode::FILE_CREATE_FAILED);
    // The message names the temporary file because that is the one opened first. Errno 20 is
    // ENOTDIR: a component of the path is not a directory.
    EXPECT_EQ(rec->errors[1].message, "Can not create file " + dir + "plain/sub/x.bin.temp: errno 20");
    // Leaves time for a transfer started by mistake to reach the peer; the empty log then shows
    // that none did.
    pumpFor(100);
    EXPECT_TRUE(rec->successes.empty());
    EXPECT_TRUE(logLines(logPath).empty());
}

TEST_F(DownloaderTest, ConnectionTimeoutIgnoresNegativeValues)
{
    // Pins the default as well, so the next check can tell an ignored value from a stored one.
    EXPECT_EQ(downloader->getConnectionTimeout(), 5);
    downloader->setConnectionTimeout(-3);
    EXPECT_EQ(downloader->getConnectionTimeout(), 5);
    // Zero is not negative and is accepted.
    downloader->setConnectionTimeout(0);
    EXPECT_EQ(downloader->getConnectionTimeout(), 0);
}

TEST_F(DownloaderTest, BatchOf45RunsInGroupsOf20ThenReportsTheBatch)
{
    const std::string dir = freshDir("batch45");
    Downloader::DownloadUnits units;
    for (int i = 0; i < 45; ++i) {
        Downloader::DownloadUnit u;
        // A different size for each unit makes its path unique in the log and its content
        // different from that of its neighbours.
        u.srcUrl = url("/file/" + std::to_string(1000 + i));
        u.storagePath = dir + "f" + std::to_string(i) + ".bin";
        u.customId = "id" + std::to_string(i);
        units["k" + std::to_string(i)] = u;
    }
    downloader->batchDownloadSync(units, "batch45");
    // 45 units plus the batch itself.
    ASSERT_TRUE(pumpUntil([&] { return rec->successes.size() >= 46; }));
    pumpFor(50);

    ASSERT_TRUE(rec->errors.empty()) << rec->errors[0].message;
    ASSERT_EQ(rec->successes.size(), 46u);
    const Success& last = rec->successes.back();
    EXPECT_EQ(last.url, "");
    EXPECT_EQ(last.path, "");
    EXPECT_EQ(last.customId, "batch45");
    for (int i = 0; i < 45; ++i) {
        const std::string path = dir + "f" + std::to_string(i) + ".bin";
        EXPECT_EQ(readFile(path), peerContent(size_t(1000 + i))) << path;
        EXPECT_FALSE(fileExists(path + ".temp"));
    }

    // The probe, then each group's requests before any of the next group's.
    std::vector<std::string> lines = logLines(logPath);
    // One HEAD probe for the whole batch and one GET per unit: 1 + 45.
    ASSERT_EQ(lines.size(), 46u);
    EXPECT_EQ(lines[0].rfind("HEAD ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("range=bytes=0-"), std::string::npos);
    std::vector<std::set<std::string>> expected(3), seen(3);
    size_t pos = 0;
    // The expected groups follow the container's own iteration order, not the order of insertion
    // in the loop above.
    for (const auto& entry : units) {
        // Cuts off scheme, host and port, since the log holds only the path.
        const std::string path = entry.second.srcUrl.substr(entry.second.srcUrl.find("/file/"));
        expected[pos < 20 ? 0 : pos < 40 ? 1 : 2].insert(path);
        ++pos;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t k = i - 1;
        const std::string& line = lines[i];
        // Skips the four characters of "GET " and reads up to the next space: "GET /file/1003
        // range=" gives "/file/1003".
        seen[k < 20 ? 0 : k < 40 ? 1 : 2].insert(line.substr(4, line.find(' ', 4) - 4));
    }
    EXPECT_EQ(seen[0].size(), 20u);
    EXPECT_EQ(seen[2].size(), 5u);
    // Sets, because requests within a group may arrive in any order; a request that crossed a
    // group border would change two of them.
    EXPECT_EQ(seen, expected);
}

TEST_F(DownloaderTest, BatchUnitSucceedsOnlyOnceItsFileHasItsName)
{
    const std::string dir = freshDir("batch_named");
    Downloader::DownloadUnits units;
    units["a"] = {url("/file/200000"), dir + "a.bin", "a", false};
    int checked = 0;
    // Replaces the Recorder's handler, so rec->successes stays empty here while progress is still
    // recorded. The checks run inside the callback because they concern that very moment: by then
    // the file must already carry its final name.
    downloader->onSuccess = [&](const std::string& src, const std::string& path, const std::string& id) {
        // The batch's own success has no source URL and is not counted.
        if (src.empty()) return;
        ++checked;
        EXPECT_EQ(id, "a");
        EXPECT_EQ(readFile(path), peerContent(200000));
        EXPECT_FALSE(fileExists(path + ".temp"));
    };
    downloader->downloadBatchAsync(units, "b");
    ASSERT_TRUE(pumpUntil([&] { return checked == 1; }, 20000));
    ASSERT_FALSE(rec->progress.empty());
    EXPECT_EQ(rec->progress.back().downloaded, 200000);
    // Neighbouring reports must differ, so the last size is not told twice.
    for (size_t i = 1; i < rec->progress.size(); ++i)
        EXPECT_NE(rec->progress[i].downloaded, rec->progress[i - 1].downloaded);
}

TEST_F(DownloaderTest, BatchResumesMarkedUnitsFromTheirTemporaryFiles)
{
    const std::string dir = freshDir("resume");
    FileUtils::getInstance()->createDirectory(dir);
    const std::string whole = peerContent(5000);
    // The first 1000 of 5000 bytes, so a correct resume asks for the remaining 4000. Starting at a
    // wrong offset would leave a gap or an overlap, and the comparison with the whole content
    // would show it.
    writeFile(dir + "r.bin.temp", whole.substr(0, 1000));
    // Not marked for resume: its stale temporary file is started over.
    writeFile(dir + "n.bin.temp", "garbage that must not survive");

    Downloader::DownloadUnits units;
    units["r"] = {url("/file/5000"), dir + "r.bin", "r", true};
    units["n"] = {url("/file/5000?n"), dir + "n.bin", "n", false};
    downloader->batchDownloadSync(units, "resume");
    ASSERT_TRUE(pumpUntil([&] { return rec->successes.size() >= 3; }));

    EXPECT_TRUE(rec->errors.empty());
    EXPECT_EQ(readFile(dir + "r.bin"), whole);
    EXPECT_EQ(readFile(dir + "n.bin"), whole);
    EXPECT_FALSE(fileExists(dir + "r.bin.temp"));
    const std::string log = readFile(logPath);
    // The newline closes the match: the range must be open-ended and start exactly at the size of
    // the temporary file.
    EXPECT_NE(log.find("GET /file/5000 range=bytes=1000-\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /file/5000?n range=\n"), std::string::npos) << log;
}

// Stands outside the fixture because its peer needs the extra --no-range argument. The unit is
// marked for resume and has 1500 bytes waiting, yet the request must carry no range. The peer then
// sends all 4000 bytes, which must replace the old ones; appending them would give 5500.
TEST(DownloaderNoRange, ProbeWithoutPartialAnswerNeverResumes)
{
    const std::string logPath = testFile("dl_peer_norange.log");
    std::remove(logPath.c_str());
    PeerProcess peer("http_peer.py", {"--log", logPath, "--no-range"});
    ASSERT_GT(peer.port, 0);
    auto downloader = std::make_shared<Downloader>();
    Recorder rec(downloader.get());

    const std::string dir = freshDir("norange");
    FileUtils::getInstance()->createDirectory(dir);
    const std::string whole = peerContent(4000);
    writeFile(dir + "r.bin.temp", whole.substr(0, 1500));
    Downloader::DownloadUnits units;
    units["r"] = {peer.url("http", "/file/4000"), dir + "r.bin", "r", true};
    downloader->batchDownloadSync(units, "nr");
    ASSERT_TRUE(pumpUntil([&] { return rec.successes.size() >= 2; }));

    EXPECT_TRUE(rec.errors.empty());
    EXPECT_EQ(readFile(dir + "r.bin"), whole);
    EXPECT_NE(readFile(logPath).find("GET /file/4000 range=\n"), std::string::npos);
}

// Mixes three units that succeed with two that fail. Unlike a failed single download, a failed
// unit here leaves its temporary file in place and reports DOWNLOAD_INCOMPLETE instead of a curl
// error.
TEST_F(DownloaderTest, FailedBatchUnitsKeepTheirTemporaryFilesAndSpareTheOthers)
{
    const std::string dir = freshDir("batch_fail");
    Downloader::DownloadUnits units;
    units["ok"] = {url("/file/3000"), dir + "ok.bin", "ok", false};
    units["nolen"] = {url("/nolength/3000"), dir + "nolen.bin", "nolen", false};
    units["short"] = {url("/short/20000"), dir + "short.bin", "short", false};
    units["missing"] = {url("/missing"), dir + "missing.bin", "missing", false};
    units["redirect"] = {url("/redirect"), dir + "redirect.bin", "redirect", false};
    downloader->batchDownloadSync(units, "mixed");
    // Waits for the batch's own success to be the latest one, which shows that it comes after the
    // units' successes.
    ASSERT_TRUE(pumpUntil([&] {
        return rec->errors.size() >= 2 && !rec->successes.empty() && rec->successes.back().customId == "mixed";
    }));
    pumpFor(50);

    // Keyed by customId, so the size check below counts the units that failed, not the callbacks.
    std::map<std::string, Downloader::Error> errors;
    for (const auto& e : rec->errors)
        errors[e.customId] = e;
    ASSERT_EQ(errors.size(), 2u);
    // The ids double as file names, which lets the loop build each path from them.
    for (const char* id : {"short", "missing"}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(errors.count(id), 1u);
        EXPECT_EQ(errors[id].code, Downloader::ErrorCode::DOWNLOAD_INCOMPLETE);
        EXPECT_EQ(errors[id].message, "Unable to download file");
        EXPECT_FALSE(fileExists(dir + id + ".bin"));
        EXPECT_TRUE(fileExists(dir + id + ".bin.temp"));
    }
    EXPECT_EQ(readFile(dir + "ok.bin"), peerContent(3000));
    // A body that ends when the peer closes, with no length announced, is whole.
    EXPECT_EQ(readFile(dir + "nolen.bin"), peerContent(3000));
    // Batches follow redirects.
    EXPECT_NE(readFile(dir + "redirect.bin").find("path=/echo/redirected"), std::string::npos);
    std::set<std::string> succeeded;
    for (const auto& s : rec->successes)
        succeeded.insert(s.customId);
    EXPECT_EQ(succeeded, (std::set<std::string>{"ok", "nolen", "redirect", "mixed"}));
}

TEST_F(DownloaderTest, DeliveriesStopOnceTheDownloaderIsGone)
{
    const std::string dir = freshDir("gone");
    Downloader::DownloadUnits units;
    units["a"] = {url("/file/2000"), dir + "a.bin", "a", false};
    downloader->batchDownloadSync(units, "gone");
    // Drops the test's reference after the batch call has returned but before anything was pumped,
    // so callbacks still waiting for the main thread have lost their downloader.
    downloader.reset();
    pumpFor(100);
    EXPECT_TRUE(rec->successes.empty());
    EXPECT_TRUE(rec->progress.empty());
    // The loss of the callbacks does not cost the file: it is there in full under its final name.
    EXPECT_EQ(readFile(dir + "a.bin"), peerContent(2000));
}

} // namespace
