// A bundle's HTTPS requests follow the default trusted store while the program runs: the file
// it is read from (SSL_CERT_FILE) is replaced by another authority between two rounds of
// requests, and the second round trusts only the new one, without a restart.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ProgramRun.h"
#include "tests/support/PythonPeer.h"

using namespace shell_test;

namespace {

// Each round sends AT_ONCE requests to each peer and prints how many of each were answered;
// the second begins once the test has made the file GO.
const char* const kTrustChangeScript = R"(
local scene = tp.Scene:create()
tp.Director:getInstance():runWithScene(scene)
local AT_ONCE = 6
local round, pending, answered = 0, 0, {}
local function launch()
  round = round + 1
  answered = { first = 0, second = 0 }
  pending = 2 * AT_ONCE
  for name, base in pairs({ first = FIRST, second = SECOND }) do
    for i = 1, AT_ONCE do
      local x = tp.XMLHttpRequest:new()
      x:retain()
      x:open('GET', base .. '/status/200')
      x:registerScriptHandler(function()
        if x.status == 200 then answered[name] = answered[name] + 1 end
        pending = pending - 1
        x:release()
      end)
      x:send()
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

bool runQuietly(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A test authority named name in dir, and a certificate for 127.0.0.1 that it issued.
bool makeNamedAuthority(const std::string& dir, const std::string& name)
{
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::string p = dir + "/" + name;
    return writeFile(dir + "/san.cnf", "subjectAltName=IP:127.0.0.1\n") &&
           runQuietly("openssl req -x509" + ec + " -days 2 -subj /CN=" + name + " -keyout " + p + "-ca.key -out " + p +
                      "-ca.pem") &&
           runQuietly("openssl req" + ec + " -subj /CN=127.0.0.1 -keyout " + p + "-peer.key -out " + p + "-peer.csr") &&
           runQuietly("openssl x509 -req -days 2 -in " + p + "-peer.csr -CA " + p + "-ca.pem -CAkey " + p +
                      "-ca.key -CAcreateserial -extfile " + dir + "/san.cnf -out " + p + "-peer.pem");
}

TEST(HttpsTrustChange, ARunningBundleTrustsTheAuthorityTheStoreFileNowHolds)
{
    const std::string dir = std::string(TALP_TEST_BINARY_DIR) + "/https-trust-" + std::to_string(getpid());
    struct RemovedAtEnd
    {
        std::string path;
        ~RemovedAtEnd()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } removed{dir};
    ASSERT_TRUE(makeNamedAuthority(dir, "First") && makeNamedAuthority(dir, "Second"));
    const std::string store = dir + "/store.pem";
    ASSERT_TRUE(writeFile(store, readWhole(dir + "/First-ca.pem")));
    std::filesystem::create_directories(dir + "/no-certs");

    const std::string peerScript = std::string(TALP_SOURCE_DIR) + "/tests/network/http_peer.py";
    PythonPeer first(peerScript, {"--cert", dir + "/First-peer.pem", "--key", dir + "/First-peer.key"});
    PythonPeer second(peerScript, {"--cert", dir + "/Second-peer.pem", "--key", dir + "/Second-peer.key"});
    const int firstPort = std::atoi(first.firstLine.c_str());
    const int secondPort = std::atoi(second.firstLine.c_str());
    ASSERT_GT(firstPort, 0);
    ASSERT_GT(secondPort, 0);

    const std::string script = "FIRST = 'https://127.0.0.1:" + std::to_string(firstPort) + "'\n" +
                               "SECOND = 'https://127.0.0.1:" + std::to_string(secondPort) + "'\n" + "GO = '" + dir +
                               "/go'\n" + kTrustChangeScript;
    const std::string bundle = writeBundle("https_trust_change", script);
    ASSERT_FALSE(bundle.empty());

    ProgramRun program({bundle, "--headless", "--frames", "100000"},
                       {"DISPLAY=", "SSL_CERT_FILE=" + store, "SSL_CERT_DIR=" + dir + "/no-certs"});
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(program.waitForLine("round 1: first 6, second 0", std::chrono::seconds(60))) << program.output();

    // Replaced the way a package update replaces it: a new file renamed over the old one.
    ASSERT_TRUE(writeFile(store + ".new", readWhole(dir + "/Second-ca.pem")));
    ASSERT_EQ(std::rename((store + ".new").c_str(), store.c_str()), 0);
    ASSERT_TRUE(writeFile(dir + "/go", ""));
    EXPECT_TRUE(program.waitForLine("round 2: first 0, second 6", std::chrono::seconds(60))) << program.output();
    EXPECT_EQ(program.waitForExit(std::chrono::seconds(60)), 0) << program.output();
}

} // namespace
