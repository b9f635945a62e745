// What comes from a download or a store, the form chosen by the first byte: 0 a downloaded
// asset zip unpacked next to itself (in a folder of its own, removed after), 1 the local
// store's settings JSON with its products, 2 an HTTP answer handed to the script's
// XMLHttpRequest (a status byte, the raw header bytes, a zero byte, then the body), its
// headers then read back as scripts read them; 3 and 4 the raw bytes a loopback peer answers
// on 127.0.0.1, read by the HTTP client for an XMLHttpRequest (3) and by the store's receipt
// check, whose JSON decides the transaction (4).
#include "FuzzStartup.h"
#include "FuzzSupport.h"
#include "talp/extensions/AssetsManagerEx.h"
#include "talp/extra/store/StoreHttpPost.h"
#include "talp/extra/store/StoreLocalQueue.h"
#include "talp/extra/store/StorePlatform.h"
#include "talp/extra/store/StorePlatformTransaction.h"
#include "talp/extra/store/StoreReceiptVerifyRequest.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/network/HttpClient.h"
#include "talp/network/HttpResponse.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "talp/scripting/lua-bindings/modules/LuaMinXmlHttpRequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

int g_listener = -1;
int g_port = 0;

// Answers one connection on the loopback listener with the bytes, after reading the request
// (bounded in time), then closes it.
void answerOnce(const std::string& bytes)
{
    pollfd p{g_listener, POLLIN, 0};
    if (poll(&p, 1, 3000) != 1) return;
    const int fd = accept(g_listener, nullptr, nullptr);
    if (fd < 0) return;
    std::string request;
    char buffer[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd r{fd, POLLIN, 0};
        if (poll(&r, 1, 200) != 1) continue;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
    }
    // The body of a POST may follow; what the peer sends does not depend on it.
    usleep(1000);
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

// Runs the main thread's frames until done or a bound of time.
template <class Done> void pumpUntil(Done done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < until) {
        talp::Director::getInstance()->getScheduler()->update(1.0f / 60);
        usleep(500);
    }
}

std::string peerUrl(const char* path)
{
    return "http://127.0.0.1:" + std::to_string(g_port) + path;
}

void answerOverHttp(const uint8_t* data, size_t size)
{
    if (g_listener < 0) return;
    std::thread peer(answerOnce, std::string(reinterpret_cast<const char*>(data), size));
    auto* request = new talp::LuaMinXmlHttpRequest();
    request->open("GET", peerUrl("/fuzz.json"));
    request->send(nullptr, 0);
    pumpUntil([&] { return request->getReadyState() == 4; });
    peer.join();
    pumpUntil([&] { return request->getReferenceCount() == 1; });
    request->getAllResponseHeaders();
    request->release();
}

class Observer : public talp::extra::StoreTransactionObserver
{
public:
    void transactionCompleted(talp::extra::StorePaymentTransaction*) override { ++reports; }
    void transactionFailed(talp::extra::StorePaymentTransaction*) override { ++reports; }
    void transactionRestored(talp::extra::StorePaymentTransaction*) override { ++reports; }
    int reports = 0;
};

void answerReceiptCheck(const uint8_t* data, size_t size)
{
    if (g_listener < 0) return;
    static Observer observer;
    talp::extra::StorePlatform* store = talp::extra::StorePlatform::sharedStore();
    store->postInitWithTransactionObserver(&observer);
    auto* transaction = new talp::extra::StorePlatformTransaction();
    transaction->state = talp::extra::StorePlatformTransaction::State::Purchased;
    transaction->productIdentifier = "gold";
    transaction->transactionIdentifier = "t.1";
    transaction->receipt = "cmVjZWlwdA==";
    std::thread peer(answerOnce, std::string(reinterpret_cast<const char*>(data), size));
    auto* check = talp::extra::StoreReceiptVerifyRequest::create(store, transaction, peerUrl("/verify"));
    talp::extra::StoreHttpPost* post = check->getHttpRequest();
    post->setAllowPlainHttp(true);
    post->setTimeout(4);
    const int before = observer.reports;
    post->start();
    pumpUntil([&] { return observer.reports != before || check->getReferenceCount() == 1; });
    peer.join();
    pumpUntil([&] { return check->getReferenceCount() == 1; });
    transaction->release();
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
}

void unzipInFolderOfItsOwn(const uint8_t* data, size_t size)
{
    const char* tmp = getenv("TMPDIR");
    const std::filesystem::path folder =
        std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("talp-fuzz-assets-" + std::to_string(getpid()));
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    const std::string zip = (folder / "asset.zip").string();
    if (FILE* f = std::fopen(zip.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
        std::vector<std::string> written;
        talp::extension::AssetsManagerEx::unzipAsset(zip, &written);
    }
    std::filesystem::remove_all(folder, error);
}

void loadStoreSettings(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::writeInput(data, size, "-store.json");
    if (path.empty()) return;
    talp::extra::StoreLocalQueue::setSettingsFile(path);
    talp::extra::StoreLocalQueue::getInstance();
    talp::extra::StoreLocalQueue::destroyInstance();
    std::remove(path.c_str());
}

void answerRequest(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    // Status 0 is a transfer that broke off; others as they come, 100 to 599 mostly.
    const long code = data[0] == 0 ? 0 : 100 + (data[0] % 50) * 10;
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(rest, 0, restSize));
    const size_t headerSize = zero ? size_t(zero - rest) : restSize;
    auto* request = new talp::LuaMinXmlHttpRequest();
    request->open("GET", "http://127.0.0.1:1/fuzz.json");
    auto* response = new talp::network::HttpResponse(request->getHttpRequest());
    response->setResponseCode(code);
    response->setResponseHeader(std::vector<char>(rest, rest + headerSize));
    if (zero) response->setResponseData(std::vector<char>(zero + 1, rest + restSize));
    request->retain(); // the completion releases what send retained
    request->handleRequestResponse(nullptr, response);
    std::string value;
    request->getAllResponseHeaders();
    for (const char* name : {"Content-Type", "content-length", "Set-Cookie", ""})
        request->getResponseHeader(name, &value);
    response->release();
    request->release();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::startEngine();
    g_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (g_listener < 0 || bind(g_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(g_listener, 4) != 0 || getsockname(g_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "fuzz: no loopback listener\n");
        g_listener = -1;
        return 0;
    }
    g_port = ntohs(address.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    switch (data[0] % 5) {
    case 0:
        unzipInFolderOfItsOwn(data + 1, size - 1);
        break;
    case 1:
        loadStoreSettings(data + 1, size - 1);
        break;
    case 2:
        answerRequest(data + 1, size - 1);
        break;
    case 3:
        answerOverHttp(data + 1, size - 1);
        break;
    default:
        answerReceiptCheck(data + 1, size - 1);
        break;
    }
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
