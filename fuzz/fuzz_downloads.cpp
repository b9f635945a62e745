// What comes from a download or a store, the form chosen by the first byte: 0 a downloaded
// asset zip unpacked next to itself (in a folder of its own, removed after), 1 the local
// store's settings JSON with its products, 2 an HTTP answer handed to the script's
// XMLHttpRequest (a status byte, the raw header bytes, a zero byte, then the body), its
// headers then read back as scripts read them.
#include "FuzzSupport.h"
#include "talp/extensions/AssetsManagerEx.h"
#include "talp/extra/store/StoreLocalQueue.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/network/HttpResponse.h"
#include "talp/scripting/lua-bindings/modules/LuaMinXmlHttpRequest.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    switch (data[0] % 3) {
    case 0:
        unzipInFolderOfItsOwn(data + 1, size - 1);
        break;
    case 1:
        loadStoreSettings(data + 1, size - 1);
        break;
    default:
        answerRequest(data + 1, size - 1);
        break;
    }
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
