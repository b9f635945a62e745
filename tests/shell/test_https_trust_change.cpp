// A bundle's HTTPS requests follow the default trusted store while the program runs: between
// two rounds of requests the store's authority is changed the ways a system changes it (the
// file SSL_CERT_FILE names replaced or rewritten in place, an entry of the SSL_CERT_DIR folder
// rewritten in place, the target of a linked entry replaced, the file behind an entry of a
// folder laid out as a system's rewritten in place, an entry's hard link rewritten through its
// other name, a hard link made after the load and written through, a link on an entry's way
// re-pointed, the folder replaced under its path), and the second round trusts only the new
// authority, without a restart. Each change is made with the store watched and with its watch
// refused (as at the system's limit of watches, where the program looks at the store at every
// request): both give the same answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ProgramRun.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/TestAuthority.h"

using namespace shell_test;

namespace {

// Each round sends AT_ONCE XMLHttpRequests and AT_ONCE HTTPRequests to each peer and prints
// how many of each peer's were answered; the second begins once the test has made the file GO.
const char* const kTrustChangeScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local AT_ONCE = 5
local round, pending, answered, held = 0, 0, {}, {}
local function settle(name, ok)
  if ok then answered[name] = answered[name] + 1 end
  pending = pending - 1
end
local function launch()
  round = round + 1
  answered = { first = 0, second = 0 }
  held = {}
  pending = 4 * AT_ONCE
  for name, base in pairs({ first = FIRST, second = SECOND }) do
    for i = 1, AT_ONCE do
      local x = tp.XMLHttpRequest:new()
      x:retain()
      x:open('GET', base .. '/status/200')
      x:registerScriptHandler(function()
        settle(name, x.status == 200)
        x:release()
      end)
      x:send()
      local r = tp.HTTPRequest:createWithUrl(function(ev)
        if ev.name == 'completed' then settle(name, ev.request:getResponseStatusCode() == 200)
        elseif ev.name ~= 'progress' then settle(name, false) end
      end, base .. '/status/200', tp.kTPHTTPRequestMethodGET)
      held[#held + 1] = r
      r:start()
    end
  end
end
local waiting = false
scene:scheduleUpdateWithPriorityLua(function()
  if pending > 0 then return end
  if round == 0 then launch() return end
  if not waiting then
    release_print(string.format('round %d: first %d, second %d', round, answered.first, answered.second))
    waiting = true
  end
  if round == 2 then
    tp.Director:getInstance():endToLua()
    pending = 1
    return
  end
  local go = io.open(GO)
  if go then
    go:close()
    waiting = false
    launch()
  end
end, 0)
)";

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Where the two authorities are: the old one trusted first, the new one after the change.
struct Store
{
    std::string dir;
    std::string oldAuthority;
    std::string newAuthority;
};

struct TrustChange
{
    const char* name;
    // Makes the store trust the old authority; the SSL_CERT_FILE and SSL_CERT_DIR it is read from.
    std::function<bool(const Store&, std::string& file, std::string& folder)> prepare;
    // Makes it trust the new one instead.
    std::function<bool(const Store&)> change;
};

void PrintTo(const TrustChange& c, std::ostream* os)
{
    *os << c.name;
}

// A file replaced the way a package update replaces it: a new file renamed over the old one.
bool replaceByRename(const std::string& path, const std::string& text)
{
    return writeFile(path + ".new", text) && std::rename((path + ".new").c_str(), path.c_str()) == 0;
}

// Rewritten in place (the same inode) with text of the very size it had.
bool rewriteSameSize(const std::string& path, const std::string& text)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return !ec && size == text.size() && writeFile(path, text) && std::filesystem::file_size(path, ec) == size;
}

// A folder as a system's store lays it out: hashed entries link to a named file beside them,
// which links into a shared folder of authority files; the authority's entry lies between
// others by name, so that neither the first nor the last entry is the one that changes.
bool makeSystemLayout(const Store& s, const std::string& folder)
{
    const std::string entry = test_authority::hashedName(s.dir + "/Old-ca.pem");
    if (entry.empty() || !(entry > "00000001.0" && entry < "ffffffff.0")) return false;
    const std::string decoy = readWhole(std::string(TALP_SOURCE_DIR) + "/tests/fixtures/network/loopback-cert.pem");
    const std::pair<std::string, std::string> entries[] = {
        {"00000000.0", "Decoy-1"}, {"00000001.0", "Decoy-2"}, {entry, "Authority"}, {"ffffffff.0", "Decoy-3"}};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (const auto& e : entries) {
        if (!writeFile(s.dir + "/share/" + e.second + ".crt", e.second == "Authority" ? s.oldAuthority : decoy))
            return false;
        std::filesystem::create_symlink("../share/" + e.second + ".crt", folder + "/" + e.second + ".pem", ec);
        if (!ec) std::filesystem::create_symlink(e.second + ".pem", folder + "/" + e.first, ec);
        if (ec) return false;
    }
    return true;
}

// A tree re-pointed as `ln -sfn v2 current.tmp && mv -T current.tmp current` switches it.
bool repoint(const std::string& link, const std::string& target)
{
    std::error_code ec;
    std::filesystem::create_symlink(target, link + ".tmp", ec);
    if (!ec) std::filesystem::rename(link + ".tmp", link, ec);
    return !ec;
}

const TrustChange kChanges[] = {
    {"file_replaced_by_rename",
     [](const Store& s, std::string& file, std::string& folder) {
         file = s.dir + "/store.pem";
         folder = s.dir + "/no-certs";
         std::filesystem::create_directories(folder);
         return writeFile(file, s.oldAuthority);
     },
     [](const Store& s) { return replaceByRename(s.dir + "/store.pem", s.newAuthority); }},
    {"file_rewritten_in_place_same_size",
     [](const Store& s, std::string& file, std::string& folder) {
         file = s.dir + "/store.pem";
         folder = s.dir + "/no-certs";
         std::filesystem::create_directories(folder);
         return writeFile(file, s.oldAuthority);
     },
     [](const Store& s) { return rewriteSameSize(s.dir + "/store.pem", s.newAuthority); }},
    {"folder_entry_rewritten_in_place_same_size",
     [](const Store& s, std::string& file, std::string& folder) {
         file = s.dir + "/no-such-store.pem";
         folder = s.dir + "/certs";
         const std::string entry = test_authority::hashedName(s.dir + "/Old-ca.pem");
         return !entry.empty() && writeFile(folder + "/" + entry, s.oldAuthority);
     },
     [](const Store& s) {
         return rewriteSameSize(s.dir + "/certs/" + test_authority::hashedName(s.dir + "/Old-ca.pem"), s.newAuthority);
     }},
    {"folder_link_target_replaced_by_rename",
     [](const Store& s, std::string& file, std::string& folder) {
         file = s.dir + "/no-such-store.pem";
         folder = s.dir + "/certs";
         const std::string entry = test_authority::hashedName(s.dir + "/Old-ca.pem");
         std::filesystem::create_directories(folder);
         std::error_code ec;
         std::filesystem::create_symlink("../shared/authority.pem", folder + "/" + entry, ec);
         return !entry.empty() && !ec && writeFile(s.dir + "/shared/authority.pem", s.oldAuthority);
     },
     [](const Store& s) { return replaceByRename(s.dir + "/shared/authority.pem", s.newAuthority); }},
    {"system_layout_later_entry_rewritten_in_place_same_size",
     [](const Store& s, std::string& file, std::string& folder) {
         file = s.dir + "/no-such-store.pem";
         folder = s.dir + "/certs";
         return makeSystemLayout(s, folder);
     },
     [](const Store& s) { return rewriteSameSize(s.dir + "/share/Authority.crt", s.newAuthority); }},
    // As `cp -l` and some package tools leave an entry: a hard link of a file elsewhere,
    // rewritten through that other name.
    {"folder_entry_hard_link_rewritten_through_its_other_name",
     [](const Store& s, std::string& file, std::string& folder) {
         file = s.dir + "/no-such-store.pem";
         folder = s.dir + "/certs";
         const std::string entry = test_authority::hashedName(s.dir + "/Old-ca.pem");
         if (entry.empty() || !writeFile(s.dir + "/store/ca.pem", s.oldAuthority)) return false;
         std::filesystem::create_directories(folder);
         std::error_code ec;
         std::filesystem::create_hard_link(s.dir + "/store/ca.pem", folder + "/" + entry, ec);
         return !ec;
     },
     [](const Store& s) { return rewriteSameSize(s.dir + "/store/ca.pem", s.newAuthority); }},
    // The entry a plain file when the store is loaded; then `ln` of it from another folder,
    // and a write through that name.
    {"folder_entry_hard_linked_after_the_load_rewritten_through_the_link",
     [](const Store& s, std::string& file, std::string& folder) {
         file = s.dir + "/no-such-store.pem";
         folder = s.dir + "/certs";
         const std::string entry = test_authority::hashedName(s.dir + "/Old-ca.pem");
         return !entry.empty() && writeFile(folder + "/" + entry, s.oldAuthority);
     },
     [](const Store& s) {
         const std::string entry = test_authority::hashedName(s.dir + "/Old-ca.pem");
         std::error_code ec;
         std::filesystem::create_directories(s.dir + "/elsewhere", ec);
         std::filesystem::create_hard_link(s.dir + "/certs/" + entry, s.dir + "/elsewhere/ca.pem", ec);
         return !ec && rewriteSameSize(s.dir + "/elsewhere/ca.pem", s.newAuthority);
     }},
    // The entry links into a versioned tree through a link that is switched to the next one.
    {"folder_entry_link_on_the_way_repointed",
     [](const Store& s, std::string& file, std::string& folder) {
         file = s.dir + "/no-such-store.pem";
         folder = s.dir + "/certs";
         const std::string entry = test_authority::hashedName(s.dir + "/Old-ca.pem");
         if (entry.empty() || !writeFile(s.dir + "/v1/ca.pem", s.oldAuthority)) return false;
         std::filesystem::create_directories(folder);
         std::error_code ec;
         std::filesystem::create_symlink("../current/ca.pem", folder + "/" + entry, ec);
         return !ec && repoint(s.dir + "/current", "v1");
     },
     [](const Store& s) {
         return writeFile(s.dir + "/v2/ca.pem", s.newAuthority) && repoint(s.dir + "/current", "v2");
     }},
    // The tree above SSL_CERT_DIR replaced by a rename, as a mount over the folder replaces it:
    // the folder, its entry and the folder that holds its name are not touched.
    {"folder_replaced_under_its_path",
     [](const Store& s, std::string& file, std::string& folder) {
         file = s.dir + "/no-such-store.pem";
         folder = s.dir + "/tree/ssl/certs";
         const std::string entry = test_authority::hashedName(s.dir + "/Old-ca.pem");
         return !entry.empty() && writeFile(folder + "/" + entry, s.oldAuthority);
     },
     [](const Store& s) {
         const std::string entry = test_authority::hashedName(s.dir + "/Old-ca.pem");
         std::error_code ec;
         if (!writeFile(s.dir + "/tree.new/ssl/certs/" + entry, s.newAuthority)) return false;
         std::filesystem::rename(s.dir + "/tree", s.dir + "/tree.old", ec);
         if (!ec) std::filesystem::rename(s.dir + "/tree.new", s.dir + "/tree", ec);
         return !ec;
     }},
};

// The store watched, or its watches refused with ENOSPC by the preloaded shim.
struct Watching
{
    const char* name;
    bool refused;
};
const Watching kWatching[] = {{"watched", false}, {"watch_refused", true}};

void PrintTo(const Watching& w, std::ostream* os)
{
    *os << w.name;
}

class HttpsTrustChange : public ::testing::TestWithParam<std::tuple<TrustChange, Watching>>
{
};

TEST_P(HttpsTrustChange, ARunningBundleTrustsOnlyTheAuthorityTheStoreNowHolds)
{
    const TrustChange& c = std::get<0>(GetParam());
    const Watching& watching = std::get<1>(GetParam());
    const std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/https-trust-" + c.name + "-" + watching.name + "-" +
                            std::to_string(getpid());
    RemovedAtEnd removed{dir};
    // One subject for both, so that both have the same name in a folder.
    ASSERT_TRUE(test_authority::make(dir, "Old", "Authority") && test_authority::make(dir, "New", "Authority"));
    Store store{dir, readWhole(dir + "/Old-ca.pem"), readWhole(dir + "/New-ca.pem")};
    ASSERT_NE(store.oldAuthority, store.newAuthority);
    // Padded after the certificate to one size, so that only the times and content tell them apart.
    const size_t size = std::max(store.oldAuthority.size(), store.newAuthority.size());
    store.oldAuthority.resize(size, '\n');
    store.newAuthority.resize(size, '\n');
    std::string file, folder;
    ASSERT_TRUE(c.prepare(store, file, folder));

    const std::string peerScript = std::string(TALP_SOURCE_DIR) + "/tests/network/http_peer.py";
    PythonPeer first(peerScript, {"--cert", dir + "/Old-peer.pem", "--key", dir + "/Old-peer.key"});
    PythonPeer second(peerScript, {"--cert", dir + "/New-peer.pem", "--key", dir + "/New-peer.key"});
    const int firstPort = std::atoi(first.firstLine.c_str());
    const int secondPort = std::atoi(second.firstLine.c_str());
    ASSERT_GT(firstPort, 0);
    ASSERT_GT(secondPort, 0);

    const std::string script = "FIRST = 'https://127.0.0.1:" + std::to_string(firstPort) + "'\n" +
                               "SECOND = 'https://127.0.0.1:" + std::to_string(secondPort) + "'\n" + "GO = '" + dir +
                               "/go'\n" + kTrustChangeScript;
    // Named after the process too: runs of the same case at once each have their own.
    const std::string bundle = writeBundle(
        std::string("https_trust_change_") + c.name + "_" + watching.name + "_" + std::to_string(getpid()), script);
    ASSERT_FALSE(bundle.empty());
    RemovedAtEnd removedBundle{bundle};

    std::vector<std::string> env{"DISPLAY=", "SSL_CERT_FILE=" + file, "SSL_CERT_DIR=" + folder};
    if (watching.refused) {
        env.push_back(std::string("LD_PRELOAD=") + TALP_ENOSPC_SHIM);
        env.push_back("TALP_ENOSPC_DIR=" + dir);
        env.push_back("TALP_ENOSPC_CALLS=inotify");
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0");
    }
    ProgramRun program({bundle, "--headless", "--frames", "100000"}, env);
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(program.waitForLine("round 1: first 10, second 0", std::chrono::seconds(60))) << program.output();

    ASSERT_TRUE(c.change(store));
    ASSERT_TRUE(writeFile(dir + "/go", ""));
    EXPECT_TRUE(program.waitForLine("round 2: first 0, second 10", std::chrono::seconds(60))) << program.output();
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();
    // Refused, the program said it looks at the store at every request instead.
    EXPECT_EQ(program.output().find("No space left on device); its store's transfers look at its files again") !=
                  std::string::npos,
              watching.refused)
        << program.output();
}

INSTANTIATE_TEST_SUITE_P(Changes, HttpsTrustChange,
                         ::testing::Combine(::testing::ValuesIn(kChanges), ::testing::ValuesIn(kWatching)),
                         [](const ::testing::TestParamInfo<std::tuple<TrustChange, Watching>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
