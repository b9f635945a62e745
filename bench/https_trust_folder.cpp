// Fifty HTTPS requests made in one frame to a loopback peer, while the default trusted store's
// folder holds the peer's authority and 0, 1,000 or 10,000 more entries (each a hashed link to
// its own file in a shared folder, as a system's store is laid out). The store is watched, or
// (watching off, as where the system cannot watch) described at every transfer. Counters:
// frame_ms, the script thread's time to create and start the fifty; create_ms, of that the
// time in creating them (where the trust is looked at; starting adds a thread each);
// answered_ms, until the last answer's event has run. Arguments: extra entries, watched (1)
// or described (0).
#include <benchmark/benchmark.h>

#include "talp/extra/HTTPRequest.h"
#include "talp/network/TlsShare.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/TestAuthority.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace talp;

namespace {

constexpr int kRequests = 50;

// Answers every GET with 200 and two bytes, over TLS, one thread a connection. The fifty come
// at once: the listen queue holds them all, and each handshake runs on its connection's thread
// (in accept they would be served one after another, and the last ones time out).
const char* const kPeer = R"(
import http.server, ssl, sys
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        self.send_response(200)
        self.send_header('Content-Length', '2')
        self.end_headers()
        self.wfile.write(b'ok')
class S(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128
    def finish_request(self, request, address):
        try:
            request = ctx.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            H(request, address, self)
        finally:
            request.close()
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(sys.argv[1], sys.argv[2])
srv = S(('127.0.0.1', 0), H)
print(srv.server_address[1], flush=True)
srv.serve_forever()
)";

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeWhole(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out.flush());
}

// A folder with an authority, its peer, and a store folder of extra entries.
struct Setting
{
    std::string dir;
    std::unique_ptr<PythonPeer> peer;
    std::string url;

    bool make(int extra)
    {
        char pattern[] = "/tmp/bench-https-trust-XXXXXX";
        if (!mkdtemp(pattern)) return false;
        dir = pattern;
        if (!writeWhole(dir + "/peer.py", kPeer) || !test_authority::make(dir, "Bench")) return false;
        const std::string entry = test_authority::hashedName(dir + "/Bench-ca.pem");
        if (entry.empty()) return false;
        const std::string hash = entry.substr(0, 8);
        std::filesystem::create_directories(dir + "/certs");
        std::filesystem::create_directories(dir + "/share");
        const std::string authority = readWhole(dir + "/Bench-ca.pem");
        std::error_code err;
        std::filesystem::create_symlink("../share/authority.crt", dir + "/certs/" + hash + ".0", err);
        if (err || !writeWhole(dir + "/share/authority.crt", authority)) return false;
        // Other subjects' names: never the authority's.
        for (int i = 0; i < extra; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%08x.0", unsigned(i) * 2654435761u);
            if (hash + ".0" == name) continue;
            const std::string file = "extra-" + std::to_string(i) + ".crt";
            std::filesystem::create_symlink("../share/" + file, dir + "/certs/" + name, err);
            if (err || !writeWhole(dir + "/share/" + file, authority)) return false;
        }
        peer = std::make_unique<PythonPeer>(dir + "/peer.py",
                                            std::vector<std::string>{dir + "/Bench-peer.pem", dir + "/Bench-peer.key"});
        const int port = std::atoi(peer->firstLine.c_str());
        if (port <= 0) return false;
        url = "https://127.0.0.1:" + std::to_string(port) + "/ok";
        return true;
    }
    ~Setting()
    {
        peer.reset();
        std::error_code err;
        if (!dir.empty()) std::filesystem::remove_all(dir, err);
    }
};

void BM_FiftyHttpsRequestsInOneFrame(benchmark::State& state)
{
    const int extra = int(state.range(0));
    const bool watching = state.range(1) != 0;
    static std::map<int, std::unique_ptr<Setting>> settings;
    std::unique_ptr<Setting>& setting = settings[extra];
    if (!setting) {
        setting = std::make_unique<Setting>();
        if (!setting->make(extra)) {
            setting.reset();
            state.SkipWithError("no authority, store folder or peer");
            return;
        }
    }
    setenv("SSL_CERT_FILE", (setting->dir + "/no-such-store.pem").c_str(), 1);
    setenv("SSL_CERT_DIR", (setting->dir + "/certs").c_str(), 1);
    network::setTrustWatching(watching);
    Scheduler* scheduler = Director::getInstance()->getScheduler();

    double frameMs = 0, createMs = 0, answeredMs = 0;
    int failed = 0;
    for (auto _ : state) {
        int done = 0;
        std::vector<extra::HTTPRequest*> requests;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRequests; ++i) {
            const auto creating = std::chrono::steady_clock::now();
            auto* r = extra::HTTPRequest::createWithUrl(
                [&](extra::HTTPRequest* request, const char* event) {
                    if (std::string(event) == "progress") return;
                    ++done;
                    failed += request->getState() != extra::kTPHTTPRequestStateCompleted;
                },
                setting->url.c_str(), extra::kTPHTTPRequestMethodGET);
            createMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - creating).count();
            r->retain();
            r->start();
            requests.push_back(r);
        }
        const auto framed = std::chrono::steady_clock::now();
        const auto limit = framed + std::chrono::seconds(120);
        while (done < kRequests && std::chrono::steady_clock::now() < limit) {
            scheduler->update(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto answered = std::chrono::steady_clock::now();
        frameMs += std::chrono::duration<double, std::milli>(framed - start).count();
        answeredMs += std::chrono::duration<double, std::milli>(answered - start).count();
        failed += kRequests - done;
        // Their last references go with the frames that follow.
        for (auto* r : requests)
            r->release();
        for (int i = 0; i < 5; ++i)
            scheduler->update(1.0f / 60);
    }
    network::setTrustWatching(true);
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    const double n = double(state.iterations());
    state.counters["frame_ms"] = frameMs / n;
    state.counters["create_ms"] = createMs / n;
    state.counters["answered_ms"] = answeredMs / n;
    state.counters["failed"] = failed;
}

BENCHMARK(BM_FiftyHttpsRequestsInOneFrame)
    ->ArgNames({"extra_entries", "watched"})
    ->Args({0, 1})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({0, 0})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
