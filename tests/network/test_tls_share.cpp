// The HTTPS trust the transfers share follows its authority file: a file replaced by another
// authority trusts the new one only, from the next request on; a file that appears late is
// read once it exists; an unchanged file is read once however many requests use it; and the
// share's locks are taken and given back around everything libcurl shares.
#include "PeerProcess.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TestAuthority.h"

#include "talp/network/HttpClient.h"
#include "talp/network/TlsShare.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace talp;
using namespace talp::network;

namespace {

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

// Two authorities, each with a loopback HTTPS peer whose certificate it issued, in a folder
// of this process.
class TlsTrust : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = testFile("tls-trust");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(test_authority::make(dir, "First") && test_authority::make(dir, "Second"));
        const std::string script = "http_peer.py";
        first.reset(new PeerProcess(script, {"--cert", dir + "/First-peer.pem", "--key", dir + "/First-peer.key"}));
        second.reset(new PeerProcess(script, {"--cert", dir + "/Second-peer.pem", "--key", dir + "/Second-peer.key"}));
        ASSERT_GT(first->port, 0);
        ASSERT_GT(second->port, 0);
    }
    void TearDown() override
    {
        HttpClient::getInstance()->setSSLVerification("");
        first.reset();
        second.reset();
        oldPeer.reset();
        newPeer.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string authority(const std::string& name) const { return readFile(dir + "/" + name + "-ca.pem"); }

    // Two authorities of one subject, so that both have the same name in a folder, a peer of
    // each, and their texts padded after the certificate to one size, so that only the content
    // tells them apart; `entry` is the name both have in a hashed folder.
    void makeOldAndNew()
    {
        ASSERT_TRUE(test_authority::make(dir, "Old", "Authority") && test_authority::make(dir, "New", "Authority"));
        oldPeer.reset(
            new PeerProcess("http_peer.py", {"--cert", dir + "/Old-peer.pem", "--key", dir + "/Old-peer.key"}));
        newPeer.reset(
            new PeerProcess("http_peer.py", {"--cert", dir + "/New-peer.pem", "--key", dir + "/New-peer.key"}));
        ASSERT_GT(oldPeer->port, 0);
        ASSERT_GT(newPeer->port, 0);
        oldText = authority("Old");
        newText = authority("New");
        const size_t size = std::max(oldText.size(), newText.size());
        oldText.resize(size, '\n');
        newText.resize(size, '\n');
        entry = test_authority::hashedName(dir + "/Old-ca.pem");
        ASSERT_FALSE(entry.empty());
    }

    // Sends count requests to the peer at once, trusting caFile, and waits for every answer;
    // the number that succeeded with code 200.
    static int round(const PeerProcess& peer, const std::string& caFile, int count)
    {
        int answered = 0, succeeded = 0;
        send(peer, caFile, count, answered, succeeded);
        EXPECT_TRUE(pumpUntil([&] { return answered == count; }, 30000));
        return succeeded;
    }

    // Sends count requests to the peer at once, trusting caFile; the answers are counted as
    // the main thread's queue runs.
    static void send(const PeerProcess& peer, const std::string& caFile, int count, int& answered, int& succeeded)
    {
        HttpClient* client = HttpClient::getInstance();
        client->setSSLVerification(caFile);
        for (int i = 0; i < count; ++i) {
            auto* request = new HttpRequest();
            request->setRequestType(HttpRequest::Type::GET);
            request->setUrl(peer.url("https", "/echo/trust"));
            request->setResponseCallback([&](HttpClient*, HttpResponse* response) {
                ++answered;
                if (response->isSucceed() && response->getResponseCode() == 200) ++succeeded;
            });
            client->sendNow(request);
            request->release();
        }
    }

    // One request after the other: each may resume the session the one before it made.
    static int oneByOne(const PeerProcess& peer, const std::string& caFile, int count)
    {
        int succeeded = 0;
        for (int i = 0; i < count; ++i)
            succeeded += round(peer, caFile, 1);
        return succeeded;
    }

    std::string dir;
    std::unique_ptr<PeerProcess> first, second;
    // Made by makeOldAndNew.
    std::unique_ptr<PeerProcess> oldPeer, newPeer;
    std::string oldText, newText, entry;
};

TEST_F(TlsTrust, AReplacedAuthorityFileTrustsTheNewAuthorityOnlyFromTheNextRequestOn)
{
    // In place keeps the inode, a rename keeps nothing: either is a change. Padded after its
    // last line, the second authority's file has the size of the first's: only its times tell.
    const struct
    {
        const char* how;
        const char* name;
        bool byRename;
        bool sameSize;
    } cases[] = {{"rewritten in place", "rewritten", false, false},
                 {"rewritten in place, same size", "same-size", false, true},
                 {"replaced by rename", "renamed", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string caFile = dir + "/trusted-" + c.name + ".pem";
        std::string old = authority("First"), replacement = authority("Second");
        if (c.sameSize) {
            const size_t size = std::max(old.size(), replacement.size());
            old.resize(size, '\n');
            replacement.resize(size, '\n');
        }
        ASSERT_NE(old, replacement);
        ASSERT_TRUE(writeText(caFile, old));
        const uint64_t loadsBefore = tlsShareCounts(caFile).storeLoads;
        // Sequential first, so sessions with the first peer are there to be resumed.
        EXPECT_EQ(oneByOne(*first, caFile, 4), 4);
        EXPECT_EQ(round(*first, caFile, 6), 6);
        EXPECT_EQ(round(*second, caFile, 6), 0);
        EXPECT_EQ(tlsShareCounts(caFile).storeLoads, loadsBefore + 1);

        const auto sizeBefore = std::filesystem::file_size(caFile);
        if (c.byRename) {
            ASSERT_TRUE(writeText(caFile + ".new", replacement));
            ASSERT_EQ(std::rename((caFile + ".new").c_str(), caFile.c_str()), 0);
        } else {
            ASSERT_TRUE(writeText(caFile, replacement));
        }
        if (c.sameSize) {
            ASSERT_EQ(std::filesystem::file_size(caFile), sizeBefore);
        }
        EXPECT_EQ(oneByOne(*first, caFile, 4), 0);
        EXPECT_EQ(round(*first, caFile, 6), 0);
        EXPECT_EQ(round(*second, caFile, 6), 6);
        EXPECT_EQ(oneByOne(*second, caFile, 2), 2);
        EXPECT_EQ(tlsShareCounts(caFile).storeLoads, loadsBefore + 2);
    }
}

TEST_F(TlsTrust, AnAuthorityFileCreatedLateIsReadOnceItExists)
{
    const std::string caFile = dir + "/late.pem";
    const uint64_t loadsBefore = tlsShareCounts(caFile).storeLoads;
    EXPECT_EQ(round(*first, caFile, 3), 0);
    EXPECT_EQ(oneByOne(*first, caFile, 2), 0);
    // Every failed read is tried again by the next request.
    EXPECT_GE(tlsShareCounts(caFile).storeLoads, loadsBefore + 3);

    ASSERT_TRUE(writeText(caFile, authority("First")));
    const uint64_t loadsMissing = tlsShareCounts(caFile).storeLoads;
    EXPECT_EQ(round(*first, caFile, 4), 4);
    EXPECT_EQ(oneByOne(*first, caFile, 2), 2);
    EXPECT_EQ(round(*second, caFile, 2), 0);
    EXPECT_EQ(tlsShareCounts(caFile).storeLoads, loadsMissing + 1);

    // Gone again: nothing is trusted until a file is back, and then only what it holds.
    std::remove(caFile.c_str());
    EXPECT_EQ(round(*first, caFile, 2), 0);
    ASSERT_TRUE(writeText(caFile, authority("Second")));
    EXPECT_EQ(round(*second, caFile, 3), 3);
    EXPECT_EQ(round(*first, caFile, 3), 0);
}

TEST_F(TlsTrust, AnUnchangedAuthorityFileIsReadOnceForManyRequests)
{
    const std::string caFile = dir + "/steady.pem";
    ASSERT_TRUE(writeText(caFile, authority("First")));
    const uint64_t loadsBefore = tlsShareCounts(caFile).storeLoads;
    EXPECT_EQ(oneByOne(*first, caFile, 5), 5);
    EXPECT_EQ(round(*first, caFile, 10), 10);
    EXPECT_EQ(round(*second, caFile, 5), 0);
    EXPECT_EQ(tlsShareCounts(caFile).storeLoads, loadsBefore + 1);
    // Plain HTTP never reads it.
    PeerProcess plain("http_peer.py", {});
    ASSERT_GT(plain.port, 0);
    HttpClient::getInstance()->setSSLVerification(caFile + ".plain");
    int answered = 0;
    auto* request = new HttpRequest();
    request->setRequestType(HttpRequest::Type::GET);
    request->setUrl(plain.url("http", "/echo/plain"));
    request->setResponseCallback(
        [&](HttpClient*, HttpResponse* response) { answered = response->isSucceed() ? 1 : -1; });
    HttpClient::getInstance()->sendNow(request);
    request->release();
    ASSERT_TRUE(pumpUntil([&] { return answered != 0; }, 30000));
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(tlsShareCounts(caFile + ".plain").storeLoads, 0u);
}

TEST_F(TlsTrust, TheShareLocksEveryKindItSharesOneHolderAtATime)
{
    const std::string caFile = dir + "/locked.pem";
    ASSERT_TRUE(writeText(caFile, authority("First")));
    const TlsShareCounts before = tlsShareCounts(caFile);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(round(*first, caFile, 8), 8);
    const TlsShareCounts after = tlsShareCounts(caFile);
    // Attaching a transfer locks the share itself; storing and finding sessions lock theirs.
    for (curl_lock_data kind : {CURL_LOCK_DATA_SHARE, CURL_LOCK_DATA_SSL_SESSION}) {
        SCOPED_TRACE(int(kind));
        EXPECT_GT(after.locks[kind], before.locks[kind]);
        EXPECT_EQ(after.locks[kind] - before.locks[kind], after.unlocks[kind] - before.unlocks[kind]);
    }
    for (int kind = 0; kind < CURL_LOCK_DATA_LAST; ++kind)
        EXPECT_EQ(after.locks[kind], after.unlocks[kind]) << kind;
    EXPECT_EQ(after.overlaps, before.overlaps);
}

TEST_F(TlsTrust, ATransferWaitsWhileAnotherHoldsTheSessionLock)
{
    const std::string caFile = dir + "/held.pem";
    ASSERT_TRUE(writeText(caFile, authority("First")));
    // The share exists, and holds sessions the next transfers look up.
    ASSERT_EQ(round(*first, caFile, 2), 2);
    int answered = 0, succeeded = 0;
    {
        TlsShareLockHold hold(caFile, CURL_LOCK_DATA_SSL_SESSION);
        ASSERT_TRUE(hold.held());
        const TlsShareCounts before = tlsShareCounts(caFile);
        send(*first, caFile, 3, answered, succeeded);
        const int kind = CURL_LOCK_DATA_SSL_SESSION;
        // A transfer has come to the lock...
        ASSERT_TRUE(pumpUntil([&] { return tlsShareCounts(caFile).arrivals[kind] > before.arrivals[kind]; }, 30000));
        // ...and stays outside while it is held: one that got in would be counted at once.
        pumpUntil([&] { return tlsShareCounts(caFile).locks[kind] > before.locks[kind]; }, 1000);
        const TlsShareCounts during = tlsShareCounts(caFile);
        EXPECT_EQ(during.locks[kind], before.locks[kind]);
        EXPECT_EQ(during.overlaps, before.overlaps);
        EXPECT_EQ(answered, 0);
    }
    // Given back: every waiting transfer goes on.
    EXPECT_TRUE(pumpUntil([&] { return answered == 3; }, 30000));
    EXPECT_EQ(succeeded, 3);
}

// The default store read from a folder laid out as a system's: hashed entries that link to a
// named file beside them, which links into a shared folder of authority files, with entries
// before and after the one that changes. The shared file behind that entry is rewritten in
// place (same size, same inode): the next request trusts the new authority only. Watched,
// the folder is read once per load whatever the number of requests; described, once per
// transfer.
TEST_F(TlsTrust, ARewrittenAuthorityBehindALaterFolderEntryIsTrustedNoLongerFromTheNextRequest)
{
    ASSERT_NO_FATAL_FAILURE(makeOldAndNew());
    ASSERT_EQ(entry, test_authority::hashedName(dir + "/New-ca.pem"));
    ASSERT_TRUE(entry > "00000001.0" && entry < "ffffffff.0") << entry;

    struct Mode
    {
        const char* name;
        bool watching;
    } modes[] = {{"watched", true}, {"described at every transfer", false}};
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        const std::string certs = dir + "/" + (mode.watching ? "w" : "d") + "/certs";
        const std::string share = dir + "/" + (mode.watching ? "w" : "d") + "/share";
        std::filesystem::create_directories(certs);
        std::filesystem::create_directories(share);
        const std::string decoy = readFile(std::string(TALP_FIXTURES_DIR) + "/network/loopback-cert.pem");
        const struct
        {
            const char* hashed;
            const char* file;
        } entries[] = {
            {"00000000.0", "Decoy-1"}, {"00000001.0", "Decoy-2"}, {nullptr, "Authority"}, {"ffffffff.0", "Decoy-3"}};
        for (const auto& e : entries) {
            const std::string file = e.file;
            ASSERT_TRUE(writeText(share + "/" + file + ".crt", file == "Authority" ? oldText : decoy));
            std::filesystem::create_symlink("../share/" + file + ".crt", certs + "/" + file + ".pem");
            std::filesystem::create_symlink(file + ".pem", certs + "/" + (e.hashed ? e.hashed : entry));
        }
        setenv("SSL_CERT_FILE", (dir + "/no-such-store.pem").c_str(), 1);
        setenv("SSL_CERT_DIR", certs.c_str(), 1);
        setTrustWatching(mode.watching);
        struct Back
        {
            ~Back()
            {
                setTrustWatching(true);
                unsetenv("SSL_CERT_FILE");
                unsetenv("SSL_CERT_DIR");
            }
        } back;

        const TlsShareCounts before = tlsShareCounts("");
        EXPECT_EQ(oneByOne(*oldPeer, "", 2), 2);
        EXPECT_EQ(round(*oldPeer, "", 6), 6);
        EXPECT_EQ(round(*newPeer, "", 4), 0);
        const TlsShareCounts trusted = tlsShareCounts("");
        EXPECT_EQ(trusted.storeLoads, before.storeLoads + 1);
        // Described: at least for the load and for each transfer that came after it.
        if (mode.watching)
            EXPECT_EQ(trusted.storeDescriptions, before.storeDescriptions + 1);
        else
            EXPECT_GE(trusted.storeDescriptions, before.storeDescriptions + 1 + 1 + 4);

        const std::string rewritten = share + "/Authority.crt";
        struct stat was, now;
        ASSERT_EQ(stat(rewritten.c_str(), &was), 0);
        ASSERT_TRUE(writeText(rewritten, newText));
        ASSERT_EQ(stat(rewritten.c_str(), &now), 0);
        ASSERT_EQ(now.st_ino, was.st_ino);
        ASSERT_EQ(std::filesystem::file_size(rewritten), newText.size());
        EXPECT_EQ(oneByOne(*oldPeer, "", 2), 0);
        EXPECT_EQ(round(*oldPeer, "", 4), 0);
        EXPECT_EQ(round(*newPeer, "", 6), 6);
        EXPECT_EQ(oneByOne(*newPeer, "", 2), 2);
        const TlsShareCounts after = tlsShareCounts("");
        EXPECT_EQ(after.storeLoads, trusted.storeLoads + 1);
        if (mode.watching)
            EXPECT_EQ(after.storeDescriptions, trusted.storeDescriptions + 1);
        else
            EXPECT_GE(after.storeDescriptions, trusted.storeDescriptions + 1 + 1 + 1 + 4 + 2);
    }
}

// The default store's folder laid out the ways systems and tools lay it out, each changed to
// the new authority in a way that raises no event in a folder the store reads by its name.
struct HiddenChange
{
    const char* name;
    // Makes root's store trust the old text under entry; the folder to read it from.
    std::function<bool(const std::string& root, const std::string& entry, const std::string& text, std::string& folder)>
        make;
    std::function<bool(const std::string& root, const std::string& text)> change;
};

const HiddenChange kHiddenChanges[] = {
    // As copies made with `cp -l` and some package tools leave it: the entry a hard link of a
    // file elsewhere, rewritten in place through that other name.
    {"a hard link rewritten through its other name",
     [](const std::string& root, const std::string& entry, const std::string& text, std::string& folder) {
         folder = root + "/certs";
         std::filesystem::create_directories(folder);
         std::filesystem::create_directories(root + "/store");
         std::error_code ec;
         if (!writeText(root + "/store/ca.pem", text)) return false;
         std::filesystem::create_hard_link(root + "/store/ca.pem", folder + "/" + entry, ec);
         return !ec;
     },
     [](const std::string& root, const std::string& text) { return writeText(root + "/store/ca.pem", text); }},
    // The entry a plain file when the store is loaded; later `ln` of it from a folder nothing
    // watches, and a write through that name.
    {"a hard link made after the load, written through",
     [](const std::string& root, const std::string& entry, const std::string& text, std::string& folder) {
         folder = root + "/certs";
         std::filesystem::create_directories(folder);
         return writeText(folder + "/" + entry, text);
     },
     [](const std::string& root, const std::string& text) {
         std::filesystem::create_directories(root + "/elsewhere");
         std::error_code ec;
         for (const auto& e : std::filesystem::directory_iterator(root + "/certs"))
             std::filesystem::create_hard_link(e.path(), root + "/elsewhere/ca.pem", ec);
         return !ec && writeText(root + "/elsewhere/ca.pem", text);
     }},
    // A tree two folders above the store's replaced by a rename, as a mount over the store's
    // folder replaces it: neither that folder, nor its entry, nor the folder holding its name
    // is touched.
    {"the folder replaced under its path",
     [](const std::string& root, const std::string& entry, const std::string& text, std::string& folder) {
         folder = root + "/tree/ssl/certs";
         std::filesystem::create_directories(folder);
         return writeText(folder + "/" + entry, text);
     },
     [](const std::string& root, const std::string& text) {
         const std::string certs = root + "/tree.new/ssl/certs";
         std::filesystem::create_directories(certs);
         std::error_code ec;
         for (const auto& e : std::filesystem::directory_iterator(root + "/tree/ssl/certs"))
             if (!writeText(certs + "/" + e.path().filename().string(), text)) return false;
         std::filesystem::rename(root + "/tree", root + "/tree.old", ec);
         if (!ec) std::filesystem::rename(root + "/tree.new", root + "/tree", ec);
         return !ec;
     }},
    // A versioned tree switched as `ln -sfn v2 current.tmp && mv -T current.tmp current` does:
    // the entry's link is not the one that changes, a link on its way is.
    {"a link on the way re-pointed",
     [](const std::string& root, const std::string& entry, const std::string& text, std::string& folder) {
         folder = root + "/certs";
         std::filesystem::create_directories(folder);
         std::filesystem::create_directories(root + "/v1");
         std::error_code ec;
         std::filesystem::create_symlink("v1", root + "/current", ec);
         if (!ec) std::filesystem::create_symlink("../current/ca.pem", folder + "/" + entry, ec);
         return !ec && writeText(root + "/v1/ca.pem", text);
     },
     [](const std::string& root, const std::string& text) {
         std::filesystem::create_directories(root + "/v2");
         std::error_code ec;
         if (!writeText(root + "/v2/ca.pem", text)) return false;
         std::filesystem::create_symlink("v2", root + "/current.tmp", ec);
         if (!ec) std::filesystem::rename(root + "/current.tmp", root + "/current", ec);
         return !ec;
     }},
};

// Each layout watched and described at every transfer: the watched store trusts the new
// authority alone from the next request on, as the described one does.
TEST_F(TlsTrust, AnAuthorityChangedWhereNoWatchSeesItIsTrustedNoLongerWatchedOrNot)
{
    ASSERT_NO_FATAL_FAILURE(makeOldAndNew());

    int run = 0;
    for (const HiddenChange& c : kHiddenChanges) {
        for (const bool watching : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (watching ? ", watched" : ", described at every transfer"));
            const std::string root = dir + "/hidden-" + std::to_string(run++);
            std::string folder;
            ASSERT_TRUE(c.make(root, entry, oldText, folder));
            setenv("SSL_CERT_FILE", (root + "/no-such-store.pem").c_str(), 1);
            setenv("SSL_CERT_DIR", folder.c_str(), 1);
            setTrustWatching(watching);
            struct Back
            {
                ~Back()
                {
                    setTrustWatching(true);
                    unsetenv("SSL_CERT_FILE");
                    unsetenv("SSL_CERT_DIR");
                }
            } back;
            const uint64_t loads = tlsShareCounts("").storeLoads;
            EXPECT_EQ(oneByOne(*oldPeer, "", 2), 2);
            EXPECT_EQ(round(*newPeer, "", 2), 0);
            EXPECT_EQ(tlsShareCounts("").storeLoads, loads + 1);

            ASSERT_TRUE(c.change(root, newText));
            EXPECT_EQ(oneByOne(*oldPeer, "", 2), 0);
            EXPECT_EQ(round(*oldPeer, "", 2), 0);
            EXPECT_EQ(round(*newPeer, "", 4), 4);
            EXPECT_EQ(oneByOne(*newPeer, "", 2), 2);
            // Loaded once for the change, not at every transfer.
            EXPECT_EQ(tlsShareCounts("").storeLoads, loads + 2);
        }
    }
}

// A hard link made after the load, with a transfer before the write through it: the new name
// changes the file, so that transfer loads the store again (the same authority still), and the
// write through the new name is seen at the next request.
TEST_F(TlsTrust, AnEntryHardLinkedAfterTheLoadIsFollowedThroughItsNewName)
{
    ASSERT_NO_FATAL_FAILURE(makeOldAndNew());
    const std::string root = dir + "/late-link";
    const std::string folder = root + "/certs";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(root + "/elsewhere");
    ASSERT_TRUE(writeText(folder + "/" + entry, oldText));
    setenv("SSL_CERT_FILE", (root + "/no-such-store.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", folder.c_str(), 1);
    struct Back
    {
        ~Back()
        {
            unsetenv("SSL_CERT_FILE");
            unsetenv("SSL_CERT_DIR");
        }
    } back;
    const uint64_t loads = tlsShareCounts("").storeLoads;
    EXPECT_EQ(oneByOne(*oldPeer, "", 3), 3);
    EXPECT_EQ(tlsShareCounts("").storeLoads, loads + 1);

    std::error_code ec;
    std::filesystem::create_hard_link(folder + "/" + entry, root + "/elsewhere/ca.pem", ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(oneByOne(*oldPeer, "", 2), 2);
    EXPECT_EQ(round(*newPeer, "", 2), 0);
    EXPECT_EQ(tlsShareCounts("").storeLoads, loads + 2);

    ASSERT_TRUE(writeText(root + "/elsewhere/ca.pem", newText));
    EXPECT_EQ(oneByOne(*oldPeer, "", 2), 0);
    EXPECT_EQ(round(*newPeer, "", 4), 4);
    EXPECT_EQ(oneByOne(*newPeer, "", 2), 2);
    EXPECT_EQ(tlsShareCounts("").storeLoads, loads + 3);
}

// Where the system refuses the store's watches (its limit of watches reached: ENOSPC, made by
// the preloaded shim for the case's folder), the store is described at every transfer: an
// authority rewritten in place with the size it had, which only a watch or a look at the file
// tells, is trusted no longer from the next request on. For an authority file and for the
// default store's folder.
TEST_F(TlsTrust, AnAuthorityRewrittenAfterItsWatchWasRefusedIsTrustedNoLonger)
{
    if (!FullDiskShim::active()) {
        std::string output;
        EXPECT_TRUE(FullDiskShim::rerun(testFile("tls-watch-refused"), "inotify", &output)) << output;
        EXPECT_NE(output.find("(No space left on device); its store's transfers look at its files again"),
                  std::string::npos)
            << output;
        return;
    }
    const std::string refused = FullDiskShim::dir();
    ASSERT_NO_FATAL_FAILURE(makeOldAndNew());

    const struct
    {
        const char* what;
        std::string caFile;
        std::string rewritten;
    } stores[] = {{"an authority file", refused + "/trusted.pem", refused + "/trusted.pem"},
                  {"the default store's folder", "", refused + "/certs/" + entry}};
    std::filesystem::create_directories(refused + "/certs");
    setenv("SSL_CERT_FILE", (refused + "/no-such-store.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", (refused + "/certs").c_str(), 1);
    struct Back
    {
        ~Back()
        {
            unsetenv("SSL_CERT_FILE");
            unsetenv("SSL_CERT_DIR");
        }
    } back;
    for (const auto& store : stores) {
        SCOPED_TRACE(store.what);
        ASSERT_TRUE(writeText(store.rewritten, oldText));
        const uint64_t loads = tlsShareCounts(store.caFile).storeLoads;
        EXPECT_EQ(oneByOne(*oldPeer, store.caFile, 2), 2);
        EXPECT_EQ(round(*newPeer, store.caFile, 2), 0);

        struct stat was, now;
        ASSERT_EQ(stat(store.rewritten.c_str(), &was), 0);
        ASSERT_TRUE(writeText(store.rewritten, newText));
        ASSERT_EQ(stat(store.rewritten.c_str(), &now), 0);
        ASSERT_EQ(now.st_ino, was.st_ino);
        ASSERT_EQ(now.st_size, was.st_size);
        EXPECT_EQ(oneByOne(*oldPeer, store.caFile, 2), 0);
        EXPECT_EQ(round(*newPeer, store.caFile, 4), 4);
        EXPECT_EQ(tlsShareCounts(store.caFile).storeLoads, loads + 2);
    }
}

} // namespace
